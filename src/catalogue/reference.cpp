// The reference reads the same rows the components dispatch from: names,
// parameter counts, secrets and property access come from there, the rest
// from the description rows kept beside them.
#include "catalogue/reference.h"

#include <cstdint>
#include <span>
#include <sstream>

#include "catalogue/class_table.h"
#include "common/utf.h"
#include "components/crypto_1c.h"
#include "components/data_helper.h"
#include "components/pcsc_capture_1c.h"
#include "components/pcsc_card_1c.h"
#include "components/pcsc_card_acos_1c.h"
#include "components/pcsc_card_memory_1c.h"
#include "components/pcsc_card_mifare_1c.h"
#include "components/pcsc_card_mifare_ul_1c.h"
#include "components/pcsc_card_sle4428_1c.h"
#include "components/pcsc_card_sle4442_1c.h"
#include "components/pcsc_info_1c.h"
#include "components/pcsc_monitoring_1c.h"
#include "errors/catalogue.h"

namespace pcsc1c {

namespace {

template <class C>
ReferenceComponent Read() {
  ReferenceComponent out;
  out.implemented = true;
  const ComponentInfo& info = C::kInfo;
  std::span<const MethodDoc> docs;
  if constexpr (requires { C::kMethodDocs; }) docs = C::kMethodDocs;
  out.described = docs.size() == C::kMethods.size();
  for (const auto& row : C::kMethods) {
    const auto i = static_cast<std::size_t>(row.number);
    ReferenceMethod m{row.number,
                      std::u16string(info.methods.Name(row.number, 0)),
                      std::u16string(info.methods.Name(row.number, 1)),
                      row.params,
                      row.secretParams,
                      i < docs.size() ? &docs[i] : nullptr};
    out.methods.push_back(std::move(m));
  }
  if constexpr (requires { C::kProps; }) {
    std::span<const PropDoc> propDocs;
    if constexpr (requires { C::kPropDocs; }) propDocs = C::kPropDocs;
    if (propDocs.size() != C::kProps.size()) out.described = false;
    for (const auto& row : C::kProps) {
      const auto i = static_cast<std::size_t>(row.number);
      ReferenceProp p{row.number,
                      std::u16string(info.props.Name(row.number, 0)),
                      std::u16string(info.props.Name(row.number, 1)),
                      row.getter != nullptr,
                      row.setter != nullptr,
                      i < propDocs.size() ? &propDocs[i] : nullptr};
      out.props.push_back(std::move(p));
    }
  }
  return out;
}

struct Source {
  const char16_t* progId;
  ReferenceComponent (*read)();
};

// clang-format off
constexpr Source kSources[] = {
    {u"AddIn.PCSCInfo", Read<CPCSCInfo1C>},
    {u"AddIn.PCSCCard", Read<CPCSCCard1C>},
    {u"AddIn.PCSCCard_Memory", Read<CPCSCCard_Memory1C>},
    {u"AddIn.PCSCCard_SLE4428", Read<CPCSCCard_SLE4428_1C>},
    {u"AddIn.PCSCCard_SLE4442", Read<CPCSCCard_SLE4442_1C>},
    {u"AddIn.PCSCCard_ACOS", Read<CPCSCCard_ACOS_1C>},
    {u"AddIn.PCSCCard_Mifare", Read<CPCSCCard_Mifare_1C>},
    {u"AddIn.PCSCCard_MifareUL", Read<CPCSCCard_MifareUL_1C>},
    {u"AddIn.Crypto", Read<CCrypto1C>},
    {u"AddIn.DataHelper", Read<CDataHelper>},
    {u"AddIn.PCSCMonitoring", Read<CPCSCMonitoring_1C>},
    {u"AddIn.PCSCCapture", Read<CPCSCCapture_1C>},
};
// clang-format on

// Russian names a developer would not guess: the spelling, or a name that
// says other than what the method does.
struct Surprise {
  const char16_t* name;
  const char* kind;
  const char* note;
};
constexpr Surprise kSurprisingNames[] = {
    {u"ПолучитьОбьемПамяти", "spelling",
     "\"Обьем\" is written with the soft sign ь, not \"Объем\""},
    {u"ПервыйСекторБлока", "meaning", "it gives the first block of a sector, not a sector"},
    {u"ATRКонтактнойКарты", "meaning",
     "\"контактной\" though it tells a contactless storage card's ATR"},
    {u"ПолучитьМаксимальныйРазмерФайла", "meaning",
     "it gives the number of records that fit, not a size in bytes"},
};

bool IsCyrillic(char16_t c) { return c >= 0x0400 && c <= 0x04FF; }
bool IsLatin(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8(text); }

std::string Hex4(char16_t c) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "U+";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 0xF];
  return out;
}

// "Latin C (U+0043) at letter 9" for each lone Latin letter; the surprises.
std::string NameNotes(std::u16string_view russian) {
  std::string notes;
  for (std::size_t at : LoneLatinLetters(russian)) {
    if (!notes.empty()) notes += "; ";
    notes += "**Latin " + Utf8(russian.substr(at, 1)) + "** (" + Hex4(russian[at]) +
             ") at letter " + std::to_string(at + 1);
  }
  for (const Surprise& s : kSurprisingNames) {
    if (russian == s.name) {
      if (!notes.empty()) notes += "; ";
      notes += std::string("**") + s.kind + "**: " + s.note;
    }
  }
  return notes;
}

// Table cells hold no bar or line break of their own.
std::string Cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string ParamsCell(const ReferenceMethod& m) {
  std::string out = std::to_string(m.params);
  if (m.doc == nullptr || m.params == 0) return out;
  out += ": ";
  int index = 0;
  for (std::string_view one : SplitParams(m.doc->params)) {
    if (index > 0) out += "; ";
    out += std::to_string(index + 1) + ". " + std::string(one);
    if (index < 32 && ((m.secretParams >> index) & 1u) != 0) out += " *(secret)*";
    ++index;
  }
  return out;
}

std::string ErrorsCell(const char* errors) {
  if (errors == nullptr) return {};
  std::string out;
  std::string_view rest = errors;
  while (!rest.empty()) {
    const std::size_t end = rest.find(", ");
    const std::string code(rest.substr(0, end));
    const int n = std::stoi(code);
    if (!out.empty()) out += "<br>";
    out += code + " \"" + Utf8(CatalogueText(n, Language::English)) + "\" / \"" +
           Utf8(CatalogueText(n, Language::Russian)) + "\"";
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return out;
}

std::string Markdown(const ReferenceComponent& c) {
  std::ostringstream out;
  out << "# " << Utf8(c.progId) << "\n\n";
  if (!c.implemented) {
    out << "Registered under `" << Utf8(c.progId) << "` and `" << Utf8(c.progId)
        << ".1`, and its object is made, but every call of its interfaces, from `Init` and "
           "`RegisterExtensionAs` to "
           "every method and property, answers E_NOTIMPL (0x80004001, \"not implemented\"): it "
           "has no methods and no properties, and a script's `Новый(\"AddIn.PCSCMonitor\")` "
           "fails with that code. Use `AddIn.PCSCMonitoring` to follow readers and cards.\n";
    return out.str();
  }
  out << "Generated from the component's dispatch tables: do not edit; run the "
         "`pcsc1c_reference` tool. Every method is a function that returns 1 or raises; see "
         "[the conventions](../conventions.md); the error texts are in [the error "
         "catalogue](errors.md).\n\n";
  out << "## Methods (" << c.methods.size() << ")\n\n";
  out << "| # | English | Russian | Parameters | Sets | Errors |\n";
  out << "|---|---|---|---|---|---|\n";
  for (const ReferenceMethod& m : c.methods) {
    std::string russian = "`" + Utf8(m.russian) + "`";
    const std::string notes = NameNotes(m.russian);
    if (!notes.empty()) russian += " " + notes;
    out << "| " << m.number << " | `" << Utf8(m.english) << "` | " << Cell(russian) << " | "
        << Cell(ParamsCell(m)) << " | " << Cell(m.doc ? m.doc->sets : "") << " | "
        << Cell(ErrorsCell(m.doc ? m.doc->errors : nullptr)) << " |\n";
  }
  out << "\n## Properties (" << c.props.size() << ")\n\n";
  if (c.props.empty()) {
    out << "None.\n";
    return out.str();
  }
  out << "| # | English | Russian | Access | Value |\n";
  out << "|---|---|---|---|---|\n";
  for (const ReferenceProp& p : c.props) {
    std::string russian = "`" + Utf8(p.russian) + "`";
    const std::string notes = NameNotes(p.russian);
    if (!notes.empty()) russian += " " + notes;
    const char* access = p.readable && p.writable ? "read, write" : p.readable ? "read" : "write";
    out << "| " << p.number << " | `" << Utf8(p.english) << "` | " << Cell(russian) << " | "
        << access << " | " << Cell(p.doc ? p.doc->value : "") << " |\n";
  }
  return out.str();
}

const ReferenceComponent* Find(const std::vector<ReferenceComponent>& all,
                               std::u16string_view progId) {
  for (const ClassEntry& entry : ClassTable()) {
    if (progId != entry.versionIndependentProgId && progId != entry.progId) continue;
    for (const ReferenceComponent& c : all) {
      if (c.progId == entry.versionIndependentProgId) return &c;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<std::u16string_view> SurprisingNames() {
  std::vector<std::u16string_view> out;
  for (const Surprise& s : kSurprisingNames) out.push_back(s.name);
  return out;
}

std::vector<std::string_view> SplitParams(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')') --depth;
    if (depth == 0 && text[i] == ';' && i + 1 < text.size() && text[i + 1] == ' ') {
      out.push_back(text.substr(start, i - start));
      start = i + 2;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

std::vector<std::size_t> LoneLatinLetters(std::u16string_view name) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!IsLatin(name[i])) continue;
    const bool latinBefore = i > 0 && IsLatin(name[i - 1]);
    const bool latinAfter = i + 1 < name.size() && IsLatin(name[i + 1]);
    const bool cyrillicBefore = i > 0 && IsCyrillic(name[i - 1]);
    const bool cyrillicAfter = i + 1 < name.size() && IsCyrillic(name[i + 1]);
    if (!latinBefore && !latinAfter && (cyrillicBefore || cyrillicAfter)) out.push_back(i);
  }
  return out;
}

std::vector<ReferenceComponent> ReferenceComponents() {
  std::vector<ReferenceComponent> out;
  for (const ClassEntry& entry : ClassTable()) {
    const std::u16string_view progId = entry.versionIndependentProgId;
    ReferenceComponent c;
    for (const Source& s : kSources) {
      if (progId == s.progId) c = s.read();
    }
    c.progId = progId;
    out.push_back(std::move(c));
  }
  return out;
}

std::string ComponentReferenceMarkdown(std::u16string_view progId) {
  const auto all = ReferenceComponents();
  const ReferenceComponent* c = Find(all, progId);
  return c ? Markdown(*c) : std::string();
}

std::string ComponentListMarkdown() {
  std::ostringstream out;
  out << "# Components\n\n"
         "Generated from the module's catalogue: do not edit. The shared rules are in [the "
         "conventions](../conventions.md), the order of calls per card family in "
         "[the families](../families.md).\n\n";
  out << "| ProgID | Methods | Properties |\n|---|---|---|\n";
  for (const ReferenceComponent& c : ReferenceComponents()) {
    const std::string id = Utf8(c.progId);
    out << "| [" << id << "](" << id << ".md) | ";
    if (c.implemented) {
      out << c.methods.size() << " | " << c.props.size() << " |\n";
    } else {
      out << "not implemented | not implemented |\n";
    }
  }
  return out.str();
}

std::string ErrorCatalogueMarkdown() {
  std::ostringstream out;
  out << "# Coded errors\n\n"
         "Generated from the module's message catalogue: do not edit. A method that fails "
         "with one of these returns 0x80004005 (E_FAIL, -2147467259) and leaves the text, in "
         "the calling thread's language, in the host's error information; the Errors column of "
         "each component names the codes it can raise. Failures of PC/SC itself carry their own "
         "code (0x801000xx) and the system's text.\n\n";
  out << "| Code | English | Russian |\n|---|---|---|\n";
  for (std::int32_t code = 0; code < kCatalogueSize; ++code) {
    out << "| " << code << " | " << Utf8(CatalogueText(code, Language::English)) << " | "
        << Utf8(CatalogueText(code, Language::Russian)) << " |\n";
  }
  return out.str();
}

std::vector<ReferencePage> ReferencePages() {
  std::vector<ReferencePage> pages;
  pages.push_back({"README.md", ComponentListMarkdown()});
  pages.push_back({"errors.md", ErrorCatalogueMarkdown()});
  for (const ReferenceComponent& c : ReferenceComponents()) {
    pages.push_back({Utf8(c.progId) + ".md", Markdown(c)});
  }
  return pages;
}

}  // namespace pcsc1c
