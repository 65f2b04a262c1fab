/*
 * Compares what SetParameter was given with what the driver made of it, and logs a line where the
 * two differ. The address, cash name and number notes stay silent when the value was taken as
 * given; an unknown name gets its line regardless, with a suggestion when the setting table holds
 * a name close enough. None of the notes changes a setting.
 */
#include "driver/setting_notes.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "terminal/endpoint.h"
#include "terminal/format_text.h"

namespace tavenor {
namespace {

// Levenshtein distance kept in one row: before pass i, row[j] is the cost of turning the first i -
// 1 units of a into the first j of b. diagonal carries the old row[j - 1], which is overwritten
// before row[j] needs it. For adress and address the result is 1.
size_t editDistance(std::u16string_view a, std::u16string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Empty text, a sign alone or a fraction is no number here, so noteNumber cuts a zero fraction off
// first.
bool isNumber(std::u16string_view text) {
  size_t at = !text.empty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
  if (at >= text.size()) return false;
  for (; at < text.size(); ++at)
    if (text[at] < u'0' || text[at] > u'9') return false;
  return true;
}

}  // namespace

std::u16string nearestSettingName(std::u16string_view name) {
  const std::u16string key = toLowerAscii(trimSpaces(name));
  std::u16string_view best;
  size_t bestDistance = SIZE_MAX;
  for (const Setting& known : allSettings()) {
    const size_t distance = editDistance(key, toLowerAscii(known.name));
    // Strictly less: on a tie the earlier row of the table is kept.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = known.name;
    }
  }
  // More than a third of the name changed is a different word, not a typing slip.
  if (bestDistance > std::max<size_t>(2, best.size() / 3)) return {};
  // pollinterval gets here at distance 2, within the 14 / 3 = 4 allowed for PollIntervalMs.
  return std::u16string(best);
}

void noteUnknownSetting(Env& env, std::u16string_view name) {
  std::u16string line = u"SetParameter: параметр «" + std::u16string(name) + u"» драйверу неизвестен и не изменён";
  const std::u16string nearest = nearestSettingName(name);
  if (!nearest.empty()) line += u"; возможно, имелся в виду «" + nearest + u"»";
  env.log(line);
}

void noteAddress(Env& env, std::u16string_view address, const TerminalAddress& parsed) {
  if (!parsed.portRefused) return;
  env.log(formatText(u"SetParameter: в адресе «%s» порт «%s» не число от 1 до 65535; используется порт %u", address,
                     parsed.portText, parsed.port));
}

void noteCashName(Env& env, std::u16string_view cashName) {
  const std::u16string given = trimSpaces(cashName);
  const std::string kept = cashNameFromSetting(given);
  // Compared after trimming, so outer spaces alone cause no note.
  if (utf8ToWide(kept) == given) return;
  if (kept.empty()) {
    env.log(u"SetParameter: в имени кассы «" + given +
            u"» нет латинских букв, цифр, «-» и «_»; касса регистрируется по имени компьютера (PC-...)");
    return;
  }
  env.log(
      u"SetParameter: терминал принимает в имени кассы только латинские буквы, цифры, «-» и «_» "
      u"(до 32 знаков); касса «" +
      given + u"» регистрируется как «" + utf8ToWide(kept) + u"»");
}

void noteNumber(Env& env, const Setting& setting, std::u16string_view value, int32_t stored) {
  std::u16string text = trimSpaces(value);
  // The platform sends its numbers as "5.000000": a fraction of zeros changes nothing.
  const size_t point = text.find(u'.');
  // Cuts 5.000000 and 5. to 5, but leaves 5.5 whole.
  if (point != std::u16string::npos && point > 0 && text.find_first_not_of(u'0', point + 1) == std::u16string::npos)
    text.resize(point);
  if (isNumber(text) && text == utf8ToWide(std::to_string(stored))) return;
  const std::u16string shown = loggedValue(setting, value);
  // The default may also be what was typed: 1000ms for PollIntervalMs is stored as 1000 but starts
  // with a digit, so it is reported below as understood, while abc is reported here.
  if (stored == setting.defaultValue && !isNumber(text) && text.find_first_of(u"0123456789") != 0) {
    env.log(formatText(u"SetParameter: значение «%s» параметра %s не число; используется %d (по умолчанию)", shown,
                       setting.name, stored));
    return;
  }
  env.log(formatText(u"SetParameter: значение «%s» параметра %s понято как %d (допустимо от %d до %d)", shown,
                     setting.name, stored, setting.minimum, setting.maximum));
}

}  // namespace tavenor
