#include "driver/driver_documents.h"

#include "base/data_layout.h"
#include "driver/pos_driver.h"

namespace tavenor {

const std::u16string_view DriverDescriptionXml =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    u"<DriverDescription Name=\"Smart POS (эквайринговый терминал)\""
    u" Description=\"Эквайринговый терминал Smart POS по сети (REST API). Оплата, возврат, отмена.\""
    u" EquipmentType=\"POSTerminal\" IntegrationComponent=\"false\" MainDriverInstalled=\"true\""
    u" DriverVersion=\"" TAVENOR_VERSION "\" IntegrationComponentVersion=\"" TAVENOR_VERSION
    "\" DownloadURL=\"\""
    u" LogIsEnabled=\"true\" LogPath=\"\"/>";

namespace {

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

const std::u16string_view ParameterPageHead =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    u"<Settings><Page Caption=\"Параметры\"><Group Caption=\"Терминал\">"
    u"<Parameter Name=\"Address\" Caption=\"Адрес терминала (IP-адрес)\" TypeValue=\"String\" DefaultValue=\"\""
    u" Description=\"Например 192.168.1.66. Порт 8080 и протокол определяются автоматически.\"/>"
    u"<Parameter Name=\"CashName\" Caption=\"Имя кассы (необязательно)\" TypeValue=\"String\" DefaultValue=\"\""
    u" Description=\"Под этим именем касса регистрируется на терминале. Пусто — по имени компьютера.\"/>"
    u"<Parameter Name=\"LogEnabled\" Caption=\"Вести журнал\" TypeValue=\"Boolean\" DefaultValue=\"true\""
    u" Description=\"Журнал лежит в ";
const std::u16string_view ParameterPageTail = u"\"/></Group></Page></Settings>";

}  // namespace

std::u16string parameterPageXml(Env& env) {
  return std::u16string(ParameterPageHead) + xmlAttribute(DataLayout(env).logFolder()) + std::u16string(ParameterPageTail);
}

bool PosDriver::doAdditionalAction() { return fail(u"У драйвера нет дополнительных действий."); }

bool PosDriver::preauthorization() { return fail(u"Преавторизация не поддерживается терминалом."); }

}  // namespace tavenor
