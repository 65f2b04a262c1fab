/*
 * Builds a tree of findings and renders it as indented text in one of two languages, or as JSON.
 * The factories build on one another: text() fills the common fields, and the others reach it
 * directly or through phrase() or group(), then change the type or add to the node. renderLines()
 * and renderValue() walk the finished tree recursively and append to a string owned by
 * renderText() or renderJson(). Both of those pass the assembled string through redactText()
 * before returning it, so a new way out of the tree needs the same step.
 */
#include "tools/host/doctor_report.h"

#include "base/json.h"
#include "base/redaction.h"

DoctorNode DoctorNode::text(std::string key, std::string ru, std::string en, std::string value) {
  DoctorNode node;
  node.type = Text;
  node.key = std::move(key);
  node.ru = std::move(ru);
  node.en = std::move(en);
  node.value = std::move(value);
  return node;
}

// The code lands in value, so JSON prints it, while the text report prefers the sentence for its
// language. If that sentence is empty, shown() falls back to the code.
DoctorNode DoctorNode::phrase(std::string key, std::string ru, std::string en, std::string code, std::string valueRu,
                              std::string valueEn) {
  DoctorNode node = text(std::move(key), std::move(ru), std::move(en), std::move(code));
  node.valueRu = std::move(valueRu);
  node.valueEn = std::move(valueEn);
  return node;
}

DoctorNode DoctorNode::sentence(std::string key, std::string ru, std::string en, std::string textRu,
                                std::string textEn) {
  DoctorNode node = phrase(std::move(key), std::move(ru), std::move(en), "", std::move(textRu), std::move(textEn));
  // Makes renderValue() go through shown(); without it JSON would print value, which is empty
  // here.
  node.freeText = true;
  return node;
}

void DoctorNode::addVerdict(const std::string& code, const std::string& ru, const std::string& en,
                            const std::string& nextRu, const std::string& nextEn) {
  add(phrase("verdict", "Вывод", "Verdict", code, ru, en));
  // The verdict's code is for programs; its sentence goes beside it in JSON only, since the text
  // report already shows the sentence in the verdict's line.
  add(sentence("verdictText", "", "", ru, en)).jsonOnly = true;
  // nextRu alone decides: nextEn given without it is dropped. With nextRu but no nextEn, the
  // English text report shows "-" as the step.
  if (!nextRu.empty()) add(sentence("next", "Что сделать", "Next step", nextRu, nextEn));
}

DoctorNode DoctorNode::number(std::string key, std::string ru, std::string en, long long value) {
  DoctorNode node = text(std::move(key), std::move(ru), std::move(en), std::to_string(value));
  // renderValue() writes a Number's value without quotes, so it must stay a plain decimal such as
  // "-5".
  node.type = Number;
  return node;
}

DoctorNode DoctorNode::flag(std::string key, std::string ru, std::string en, bool value) {
  // False is stored as the empty string because both renderers test value.empty(); storing "0"
  // would read as true.
  DoctorNode node = text(std::move(key), std::move(ru), std::move(en), value ? "1" : "");
  node.type = Flag;
  return node;
}

DoctorNode DoctorNode::group(std::string key, std::string ru, std::string en, std::vector<DoctorNode> children) {
  DoctorNode node = text(std::move(key), std::move(ru), std::move(en), "");
  node.type = Group;
  node.children = std::move(children);
  return node;
}

DoctorNode DoctorNode::list(std::string key, std::string ru, std::string en, std::vector<DoctorNode> items) {
  DoctorNode node = group(std::move(key), std::move(ru), std::move(en), std::move(items));
  // A List differs from a Group in rendering alone: JSON writes an array, which drops the items'
  // own keys, and text adds the item count to the label.
  node.type = List;
  return node;
}

namespace {

// Returns a reference into the node, so the node must outlive its use.
const std::string& label(const DoctorNode& node, DoctorLanguage language) {
  return language == DoctorLanguage::Russian ? node.ru : node.en;
}

// The fallback to value lets nodes from text() and number(), which have no sentences, share one
// path with phrases.
const std::string& shown(const DoctorNode& node, DoctorLanguage language) {
  const std::string& sentence = language == DoctorLanguage::Russian ? node.valueRu : node.valueEn;
  return sentence.empty() ? node.value : sentence;
}

void renderLines(const DoctorNode& node, DoctorLanguage language, const std::string& indent, std::string& out) {
  const bool russian = language == DoctorLanguage::Russian;
  // Returning before the switch leaves out the node together with its whole subtree.
  if (node.jsonOnly) return;
  switch (node.type) {
    // An empty label drops the ": " as well, so the line holds the value alone. Label "Port" with
    // an empty value at an indent of two gives "  Port: -".
    case DoctorNode::Text:
    case DoctorNode::Number:
      // An empty value shows as "-": a line never ends with a blank.
      out += indent + (label(node, language).empty() ? "" : label(node, language) + ": ") +
             (shown(node, language).empty() ? "-" : shown(node, language)) + "\n";
      return;
    case DoctorNode::Flag:
      out += indent + label(node, language) + ": " +
             (node.value.empty() ? (russian ? "нет" : "no") : (russian ? "да" : "yes")) + "\n";
      return;
    case DoctorNode::Group:
      out += indent + label(node, language) + "\n";
      for (const DoctorNode& child : node.children) renderLines(child, language, indent + "  ", out);
      return;
    case DoctorNode::List:
      out += indent + label(node, language) + ": " + std::to_string(node.children.size()) + "\n";
      for (const DoctorNode& item : node.children) renderLines(item, language, indent + "  ", out);
      return;
  }
}

// Writes a node's value without its key; the enclosing Group writes the key first. The root's key
// and those of List items therefore never appear. jsonOnly is not tested here, so such nodes are
// included.
void renderValue(const DoctorNode& node, DoctorLanguage language, std::string& out) {
  switch (node.type) {
    case DoctorNode::Text:
      // A phrase gives its code here whatever the language; a sentence gives the text for the
      // chosen language.
      out += "\"" + tavenor::jsonEscape(node.freeText ? shown(node, language) : node.value) + "\"";
      return;
    case DoctorNode::Number:
      out += node.value;
      return;
    case DoctorNode::Flag:
      out += node.value.empty() ? "false" : "true";
      return;
    case DoctorNode::Group: {
      out += "{";
      bool first = true;
      for (const DoctorNode& child : node.children) {
        // The comma goes before each member but the first, so an empty Group gives "{}" with
        // nothing to trim.
        if (!first) out += ",";
        first = false;
        out += "\"" + tavenor::jsonEscape(child.key) + "\":";
        renderValue(child, language, out);
      }
      out += "}";
      return;
    }
    case DoctorNode::List: {
      out += "[";
      for (size_t i = 0; i < node.children.size(); ++i) {
        if (i) out += ",";
        renderValue(node.children[i], language, out);
      }
      out += "]";
      return;
    }
  }
}

}  // namespace

// The root serves as a container: its label is not printed, and its children become the sections.
// Group and List sections get a heading, while a plain value at the top level becomes an
// unindented line.
std::string renderText(const DoctorNode& root, DoctorLanguage language) {
  std::string out;
  for (const DoctorNode& section : root.children) {
    if (section.type == DoctorNode::Group || section.type == DoctorNode::List) {
      // A List labelled "Ports" with three items is headed "== Ports: 3 ==", and a Group of that
      // label "== Ports ==".
      out += "== " + label(section, language) +
             (section.type == DoctorNode::List ? ": " + std::to_string(section.children.size()) : "") + " ==\n";
      for (const DoctorNode& child : section.children) renderLines(child, language, "  ", out);
    } else {
      renderLines(section, language, "", out);
    }
  }
  return tavenor::redactText(out);
}

std::string renderJson(const DoctorNode& root, DoctorLanguage language) {
  std::string out;
  renderValue(root, language, out);
  // Masking runs on the finished JSON, keys and punctuation included, so whatever redactText()
  // puts in must keep the JSON valid.
  return tavenor::redactText(out) + "\n";
}
