/*
 * Converts between hexadecimal memory images and host numbers or text. Numbers pass through the
 * two little-endian helpers, so an image is the same on any machine. Text passes through the ANSI
 * code page of the calling thread, looked up anew at each call, so the same text can give other
 * bytes under another locale.
 */
#include "components/data_helper.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "addin/class_ids.h"
#include "common/code_page.h"
#include "components/charset.h"
#include "components/factories.h"

namespace pcsc1c {

namespace {

// Longest text the host's 8-bit conversion accepts.
constexpr std::size_t kMaxTextUnits = 0x3FFFFFFE;

// Memory images are little-endian whatever the machine is.
template <class T>
T FromLittleEndian(const Bytes& bytes) {
  // Exactly sizeof(T) bytes are copied without a check, so callers ask Hex for that length first.
  // Copying also avoids reading the value through a misaligned pointer.
  std::uint8_t ordered[sizeof(T)];
  std::memcpy(ordered, bytes.data(), sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(ordered, ordered + sizeof(T));
  T value;
  std::memcpy(&value, ordered, sizeof(T));
  return value;
}

// The image's length follows from the argument's type: a 32-bit -2 becomes FE FF FF FF, a double
// eight bytes.
template <class T>
Bytes ToLittleEndian(T value) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

}  // namespace

const ComponentInfo CDataHelper::kInfo{kDataHelperNames, kIID_IDataHelper};

// Parameter 0 is always the hexadecimal side, parameter 1 the host value.
const CDataHelper::Method CDataHelper::kMethodRows[] = {
    {0, u"StringToDouble", 2, &CDataHelper::StringToDouble},
    {1, u"DoubleToString", 2, &CDataHelper::DoubleToString},
    {2, u"StringToValue", 2, &CDataHelper::StringToValue},
    {3, u"ValueToString", 2, &CDataHelper::ValueToString},
    {4, u"StringToHexString", 2, &CDataHelper::StringToHexString},
    {5, u"HexStringToString", 2, &CDataHelper::HexStringToString},
};
const std::span<const CDataHelper::Method> CDataHelper::kMethods = kMethodRows;
// clang-format off
namespace {
constexpr MethodDoc kMethodDocRows[] = {
    {u"StringToDouble", "in text Image(hex, 8 bytes, little-endian IEEE double); out number Value", "", "0"},
    {u"DoubleToString", "out text Image(hex, 8 bytes, little-endian IEEE double); in number Value", "", "0"},
    {u"StringToValue", "in text Image(hex, 4 bytes, little-endian signed); out number Value", "", "0"},
    {u"ValueToString", "out text Image(hex, 4 bytes, little-endian signed); in number Value(32-bit integer)", "", "0"},
    {u"StringToHexString", "out text Image(hex: the text in the locale's 8-bit code page); in text Text", "", "0"},
    {u"HexStringToString", "in text Image(hex, 8-bit code page; a zero byte ends the text); out text Text", "", "0"},
};
}  // namespace
// clang-format on
const std::span<const MethodDoc> CDataHelper::kMethodDocs = kMethodDocRows;

CDataHelper::CDataHelper() : CTableComponent(kInfo) {}

void CDataHelper::StringToDouble(Args& args) {
  // The image 000000000000F03F gives 1.0: the sign and exponent are in the last bytes.
  args.Set(1, FromLittleEndian<double>(args.Hex(0, sizeof(double))));
}

void CDataHelper::DoubleToString(Args& args) { args.SetHex(0, ToLittleEndian(args.Double(1))); }

void CDataHelper::StringToValue(Args& args) {
  args.Set(1, FromLittleEndian<std::int32_t>(args.Hex(0, sizeof(std::int32_t))));
}

void CDataHelper::ValueToString(Args& args) { args.SetHex(0, ToLittleEndian(args.Int(1))); }

void CDataHelper::StringToHexString(Args& args) {
  const std::u16string text = args.Text(1);
  // Checked before encoding, so an overlong text fails the same way as a conversion that runs out
  // of memory.
  if (text.size() > kMaxTextUnits) throw std::bad_alloc();
  // Characters the code page lacks become "?", so such text does not survive the way back.
  args.SetHex(0, EncodeAnsi(text, ThreadAnsiCodePage()));
}

void CDataHelper::HexStringToString(Args& args) {
  const Bytes bytes = args.Hex(0);
  // An embedded zero byte ends the text, as it would a C string.
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  // Without a zero byte the search stops at the end and the whole input counts. 41 42 00 43 gives
  // length 2, and the last byte is ignored.
  const auto length = static_cast<std::size_t>(end - bytes.begin());
  args.Set(1, DecodeAnsi(bytes.data(), length, ThreadAnsiCodePage()));
}

// The new object is handed over through its IInitDone base, and no reference to it stays here.
IUnknownLike* factories::CreateDataHelper() { return static_cast<IInitDone*>(new CDataHelper()); }

}  // namespace pcsc1c
