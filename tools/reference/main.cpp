// pcsc1c_reference: writes the developer's reference under docs/reference
// from the components' own tables, or checks that the checked-in pages are
// what it would write.
//   pcsc1c_reference DIR          write the pages into DIR
//   pcsc1c_reference --check DIR  exit 1 naming each page that differs
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "catalogue/reference.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings untouched, so Check compares byte for byte. A file that cannot be
// opened reads as empty.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Check(const fs::path& dir) {
  int differing = 0;
  // Names of all generated pages, gathered in the first pass so that the second can spot files no
  // table produces.
  std::set<std::string> expected;
  for (const pcsc1c::ReferencePage& page : pcsc1c::ReferencePages()) {
    expected.insert(page.file);
    const fs::path path = dir / page.file;
    if (!fs::exists(path)) {
      std::fprintf(stderr, "missing: %s\n", path.string().c_str());
      ++differing;
    } else if (ReadFile(path) != page.text) {
      std::fprintf(stderr, "differs from the tables: %s\n", path.string().c_str());
      ++differing;
    }
  }
  // When the directory does not exist, iterating over it would throw; every page has already been
  // counted as missing by then.
  if (fs::is_directory(dir)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      // Subdirectories count as strays too, since each entry is judged by its bare name alone.
      if (!expected.contains(entry.path().filename().string())) {
        std::fprintf(stderr, "not generated, remove it: %s\n", entry.path().string().c_str());
        ++differing;
      }
    }
  }
  if (differing != 0) {
    std::fprintf(stderr, "regenerate with: pcsc1c_reference %s\n", dir.string().c_str());
    return 1;
  }
  return 0;
}

// Replaces each page whole and stops at the first one that fails, leaving those already written.
// Files that are no longer generated stay in place; Check is what reports them.
int Write(const fs::path& dir) {
  fs::create_directories(dir);
  for (const pcsc1c::ReferencePage& page : pcsc1c::ReferencePages()) {
    std::ofstream out(dir / page.file, std::ios::binary | std::ios::trunc);
    out << page.text;
    if (!out) {
      std::fprintf(stderr, "pcsc1c_reference: cannot write %s\n",
                   (dir / page.file).string().c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--check") return Check(argv[2]);
  // Refusing a leading dash keeps a lone "--check" from being taken for a directory to create. Bad
  // usage exits with 2, apart from the 1 that means differing pages or a failed write.
  if (argc == 2 && argv[1][0] != '-') return Write(argv[1]);
  std::fputs("usage: pcsc1c_reference DIR | --check DIR\n", stderr);
  return 2;
}
