#pragma once
// The developer's reference, generated from the tables the components
// dispatch from, so that it cannot say other than what the module does.
#include <string>
#include <string_view>
#include <vector>

#include "addin/component_base.h"

namespace pcsc1c {

// One method as the reference sees it: the dispatch row, its names and its
// description (null fields when the component has none).
struct ReferenceMethod {
  int number;
  std::u16string english;
  std::u16string russian;
  int params;
  unsigned secretParams;
  const MethodDoc* doc;  // null when the component has no row for it
};

struct ReferenceProp {
  int number;
  std::u16string english;
  std::u16string russian;
  bool readable;
  bool writable;
  const PropDoc* doc;
};

struct ReferenceComponent {
  std::u16string progId;
  bool implemented = false;  // false: the class answers "not implemented" to everything
  bool described = false;    // every method and property carries a description row
  std::vector<ReferenceMethod> methods;
  std::vector<ReferenceProp> props;
};

// Every class of the catalogue, in its order.
std::vector<ReferenceComponent> ReferenceComponents();

// Markdown of one component by either form of its ProgID; empty when unknown.
std::string ComponentReferenceMarkdown(std::u16string_view progId);
// Markdown list of the components, with links to their pages.
std::string ComponentListMarkdown();

// The positions of Latin letters standing alone among Cyrillic ones (a
// name a developer would type in Cyrillic throughout and miss).
std::vector<std::size_t> LoneLatinLetters(std::u16string_view name);

// Markdown table of the library's coded errors in both languages.
std::string ErrorCatalogueMarkdown();

// The parameters of a description, split at the "; " outside parentheses.
std::vector<std::string_view> SplitParams(std::string_view text);

// The Russian names the reference notes as surprising (spelling, meaning).
std::vector<std::u16string_view> SurprisingNames();

// Pages under docs/reference: the file name (e.g. "AddIn.Crypto.md") and text.
struct ReferencePage {
  std::string file;
  std::string text;
};
std::vector<ReferencePage> ReferencePages();

}  // namespace pcsc1c
