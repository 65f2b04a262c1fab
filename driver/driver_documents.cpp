/*
 * Builds the two XML documents for the platform and answers two calls the driver does not support.
 * The description is a constant, while the parameter page is made anew on each call by walking the
 * setting table once per group. Each row of the group becomes one Parameter element, its table
 * texts escaped on the way into the attributes.
 */
#include "driver/driver_documents.h"

#include "base/data_layout.h"
#include "driver/pos_driver.h"
#include "driver/setting_table.h"
#include "terminal/format_text.h"

namespace tavenor {

// The unprefixed pieces join the char16_t literals beside them into one string at compile time, so
// TAVENOR_VERSION must be a string literal.
const std::u16string_view DriverDescriptionXml =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    u"<DriverDescription Name=\"Smart POS (эквайринговый терминал)\""
    u" Description=\"Эквайринговый терминал Smart POS по сети (REST API). Оплата, возврат, отмена.\""
    u" EquipmentType=\"POSTerminal\" IntegrationComponent=\"false\" MainDriverInstalled=\"true\""
    u" DriverVersion=\"" TAVENOR_VERSION "\" IntegrationComponentVersion=\"" TAVENOR_VERSION
    "\" DownloadURL=\"\""
    u" LogIsEnabled=\"true\" LogPath=\"\"/>";

namespace {

// One pass over the input, so the ampersands that the escapes bring in are not escaped again. An
// apostrophe may stay as it is because the attributes are written in double quotes.
std::u16string xmlAttribute(std::u16string_view text) {
  std::u16string escaped;
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        escaped += u"&amp;";
        break;
      case u'<':
        escaped += u"&lt;";
        break;
      case u'>':
        escaped += u"&gt;";
        break;
      case u'"':
        escaped += u"&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::u16string_view typeValue(SettingKind kind) {
  switch (kind) {
    case SettingKind::Address:
    case SettingKind::CashName:
      return u"String";
    case SettingKind::Flag:
      return u"Boolean";
    case SettingKind::Number:
      return u"Number";
  }
  return u"String";
}

// The row's description with this machine's log folder in place of "%s"; a number's range and
// default after it, so that whoever changes it on the page sees what it can be.
std::u16string description(const Setting& setting, std::u16string_view logFolder) {
  std::u16string text(setting.description);
  const size_t folder = text.find(u"%s");
  // Filled in before parameterXml escapes the whole text, so a folder name with an ampersand still
  // gives well-formed XML. Only the first %s is replaced.
  if (folder != std::u16string::npos) text.replace(folder, 2, logFolder);
  if (setting.kind == SettingKind::Number)
    text += formatText(u" От %d до %d, по умолчанию %d.", setting.minimum, setting.maximum, setting.defaultValue);
  return text;
}

std::u16string parameterXml(const Setting& setting, std::u16string_view logFolder) {
  return u"<Parameter Name=\"" + xmlAttribute(setting.name) + u"\" Caption=\"" + xmlAttribute(setting.label) +
         u"\" TypeValue=\"" + std::u16string(typeValue(setting.kind)) + u"\" DefaultValue=\"" +
         xmlAttribute(defaultText(setting)) + u"\" Description=\"" + xmlAttribute(description(setting, logFolder)) +
         u"\"/>";
}

// The caption goes in unescaped, so it must hold no XML special characters; the fixed words passed
// below hold none. Rows keep the order of the table.
std::u16string groupXml(SettingGroup group, std::u16string_view caption, std::u16string_view logFolder) {
  std::u16string xml = u"<Group Caption=\"" + std::u16string(caption) + u"\">";
  for (const Setting& setting : allSettings())
    if (setting.group == group) xml += parameterXml(setting, logFolder);
  return xml + u"</Group>";
}

}  // namespace

std::u16string parameterPageXml(Env& env) {
  const std::u16string logFolder = DataLayout(env).logFolder();
  return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Settings><Page Caption=\"Параметры\">" +
         groupXml(SettingGroup::Terminal, u"Терминал", logFolder) +
         groupXml(SettingGroup::Tuning, u"Дополнительно", logFolder) + u"</Page></Settings>";
}

// Both calls just leave an error text and return false; neither reaches the terminal.
bool PosDriver::doAdditionalAction() { return fail(u"У драйвера нет дополнительных действий."); }

bool PosDriver::preauthorization() { return fail(u"Преавторизация не поддерживается терминалом."); }

}  // namespace tavenor
