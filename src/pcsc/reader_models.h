#pragma once
// The names the CCID drivers give the ACS, HID/OMNIKEY and SCM/Identiv
// readers, and the family and model each one's firmware makes it. The
// vendors' own Windows drivers name their readers so that the name's prefix
// tells them apart; pcsc-lite's CCID driver and the Windows inbox CCID
// driver name the same readers after their USB descriptors instead, as
// "<product> [<interface>] (<serial>) NN MM" on pcsc-lite and
// "<product> N" on Windows. Only the product part is looked up.
#include <optional>
#include <span>
#include <string_view>

#include "pcsc/reader_class.h"

namespace pcsc1c {

struct KnownReader {
  std::u16string_view product;
  ReaderClass reader;
};

// Every reader of the table: a product name with the family and model its
// commands are those of. A reader missing here is one whose commands could
// not be told.
std::span<const KnownReader> KnownReaders();

// The class of the reader whose product name begins `name`, up to the end
// of the name or a space, ignoring the case of ASCII letters; nothing for a
// reader not in the table.
std::optional<ReaderClass> LookUpKnownReader(std::u16string_view name);

}  // namespace pcsc1c
