// The doctor's findings as a small tree that renders as plain Russian or English text for a
// person, or as JSON for a program. Values are UTF-8 text that never holds a token: what goes in
// is chosen by the collectors (doctor.cpp), and card numbers are masked again on the way out.
#pragma once

#include <string>
#include <vector>

struct DoctorNode {
  enum Type { Text, Number, Flag, Group, List };
  Type type = Text;
  std::string key;                   // the JSON member name
  std::string ru, en;                // the label for a person
  std::string value;                 // Text: the text; Number: its decimal form; Flag: "1" or ""
  std::vector<DoctorNode> children;  // Group: its members; List: Groups, one per element
  std::string valueRu, valueEn;      // Text: what a person reads instead of value (a code) when set
  bool freeText = false;             // Text without a code: JSON shows valueRu/valueEn as well
  bool jsonOnly = false;             // left out of the text report

  static DoctorNode text(std::string key, std::string ru, std::string en, std::string value);
  // A finding with a code for programs and a sentence for each language.
  static DoctorNode phrase(std::string key, std::string ru, std::string en, std::string code, std::string valueRu,
                           std::string valueEn);
  // Free text in each language, with no code: JSON carries the report's language too.
  static DoctorNode sentence(std::string key, std::string ru, std::string en, std::string textRu, std::string textEn);
  static DoctorNode number(std::string key, std::string ru, std::string en, long long value);
  static DoctorNode flag(std::string key, std::string ru, std::string en, bool value);
  static DoctorNode group(std::string key, std::string ru, std::string en, std::vector<DoctorNode> children = {});
  static DoctorNode list(std::string key, std::string ru, std::string en, std::vector<DoctorNode> items = {});
  DoctorNode& add(DoctorNode child) {
    children.push_back(std::move(child));
    return children.back();
  }
  // A section's verdict: "verdict" with a code for programs ("ok", "note" or "problem") shown to a
  // person as the sentence, "verdictText" with the sentence (JSON only), and "next", the step to
  // take, when nextRu is not empty.
  void addVerdict(const std::string& code, const std::string& ru, const std::string& en,
                  const std::string& nextRu = std::string(), const std::string& nextEn = std::string());
};

enum class DoctorLanguage { Russian, English };

std::string renderText(const DoctorNode& root, DoctorLanguage language);
// Codes stay codes; labels are not part of JSON; free texts come in the given language.
std::string renderJson(const DoctorNode& root, DoctorLanguage language);
