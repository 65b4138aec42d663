// What a script passes to a method: hexadecimal text, numbers of every kind
// a host sends, and the conversions a component makes of them.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "addin/args.h"
#include "addin/hex.h"
#include "fuzz_input.h"

using namespace pcsc1c;

namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'f' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::u16string text = in.Text(64);
  const auto expected = static_cast<std::ptrdiff_t>(in.U8()) - 2;

  // Whatever decodes encodes back to the same digits, in upper case.
  fuzz::Refusable([&] {
    const Bytes bytes = Hex2Bin(text, expected);
    std::u16string upper;
    for (const char16_t c : text) upper.push_back(Upper(c));
    if (Bin2Hex(bytes) != upper) std::abort();
    if (expected != kAnyLength && bytes.size() != static_cast<std::size_t>(expected)) std::abort();
  });

  double number = 0;
  const std::span<const std::uint8_t> raw = in.Take(sizeof number);
  std::memcpy(&number, raw.data(), raw.size());
  HostValue values[] = {HostValue(text), HostValue(number),
                        HostValue(static_cast<std::int32_t>(in.U32())), HostValue()};
  Args args(values, u"Fuzz");
  for (std::size_t i = 0; i < std::size(values); ++i) {
    fuzz::Refusable([&] {
      const std::int32_t n = args.Int(i);
      // A float is only taken when it is the integer exactly.
      if (values[i].kind() == HostValue::Kind::Double && n != values[i].AsDouble()) std::abort();
    });
    fuzz::Refusable([&] { args.Size(i); });
    // A card field's number is the integer itself, never the integer cut to
    // the field's width.
    fuzz::Refusable([&] {
      if (args.Byte(i) != args.Int(i)) std::abort();
    });
    fuzz::Refusable([&] {
      if (args.Word(i) != args.Int(i)) std::abort();
    });
    fuzz::Refusable([&] { args.Double(i); });
    fuzz::Refusable([&] { args.Text(i); });
    fuzz::Refusable([&] { args.Hex(i); });
    fuzz::Refusable([&] { args.IsZero(i); });
  }
  return 0;
}
