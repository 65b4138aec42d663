// What cards answer and what a script asks to lay over card memory: the
// parsers of file-definition records, purse inquiries, SLE answers, value
// blocks, trailers and access bits, and the transfer plans of long reads
// and writes. A plan must never point outside the caller's range.
#include <cstdlib>

#include "cards/acos/acos_commands.h"
#include "cards/contactless/mifare_access.h"
#include "cards/contactless/mifare_geometry.h"
#include "cards/contactless/page_geometry.h"
#include "cards/memory/sle4428_commands.h"
#include "cards/memory/sle4442_commands.h"
#include "fuzz_input.h"

using namespace pcsc1c;

namespace {

// Copies up to N input bytes into the caller's buffer and returns a fixed-size view of that
// buffer, so the buffer must outlive the view. When the input runs short, the tail keeps what the
// caller put there, zeros at each use here.
template <std::size_t N>
std::span<const std::uint8_t, N> Fixed(fuzz::Input& in, std::array<std::uint8_t, N>& buffer) {
  const std::span<const std::uint8_t> taken = in.Take(N);
  std::copy(taken.begin(), taken.end(), buffer.begin());
  return buffer;
}

// Aborts on a step that leaves the caller's range. Abort is not an exception, so the Refusable
// around each call cannot swallow it. Authenticate steps are skipped and their indexes go
// unchecked.
void CheckPlan(const TransferPlan& plan, std::uint32_t length) {
  for (const TransferStep& step : plan) {
    if (step.action == TransferStep::Action::Authenticate) continue;
    // The index is tested first so that the subtraction cannot wrap. With length 10 and dataIndex
    // 4, a step may cover at most 6 bytes.
    if (step.dataIndex > length || step.length > length - step.dataIndex) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  switch (in.U8() % 6) {
    case 0: {
      // The leading count byte is taken modulo 9, so blocks of 0 to 8 bytes occur, truncated ones
      // included.
      const std::span<const std::uint8_t> block = in.Bytes(8);
      fuzz::Refusable([&] {
        const FileDefinition file = ParseFileDefinitionBlock(block);
        file.Size();
      });
      std::array<std::uint8_t, kInquiryAnswerSize> answer{};
      fuzz::Refusable([&] { ParseInquiry(Fixed(in, answer)); });
      break;
    }
    case 1: {
      std::array<std::uint8_t, 3> bits{};
      // Both decoders run outside Refusable, so an exception from either ends the run. The first
      // call also fills the bits that the second one reads.
      DecodeAccessBits(Fixed(in, bits));
      DecodeAccessBitsStrict(bits);
      std::array<std::uint8_t, 16> block{};
      Fixed(in, block);
      // Each parser has its own Refusable, so a refusal by one still lets the others see the same
      // block.
      fuzz::Refusable([&] { ParseTrailer(block); });
      fuzz::Refusable([&] { ParseValueBlock(block); });
      fuzz::Refusable([&] { DecodeValueBlock(block); });
      break;
    }
    case 2: {
      const std::uint16_t cardType = static_cast<std::uint16_t>(in.U8() % 4);
      const std::uint16_t sector = in.U8();
      const std::uint32_t offset = in.U16();
      const std::uint32_t length = in.U16();
      // Rest empties the input, so the numbers have to be drawn before the map.
      const std::span<const std::uint8_t> map = in.Rest();
      fuzz::Refusable(
          [&] { CheckPlan(PlanMifareRead(cardType, map, sector, offset, length), length); });
      fuzz::Refusable(
          [&] { CheckPlan(PlanMifareWrite(cardType, map, sector, offset, length), length); });
      break;
    }
    case 3: {
      const std::uint32_t offset = in.U16();
      const std::uint32_t length = in.U16();
      const std::span<const std::uint8_t> map = in.Rest();
      const PageGeometry geometry = UltralightGeometry();
      fuzz::Refusable([&] { CheckPlan(PlanPageRead(geometry, map, offset, length), length); });
      fuzz::Refusable([&] { CheckPlan(PlanPageWrite(geometry, map, offset, length), length); });
      break;
    }
    case 4: {
      const auto family = static_cast<ReaderFamily>(in.U8() % 4);
      const std::uint8_t address = in.U8();
      const std::uint32_t length = in.U16();
      fuzz::Refusable([&] { Sle4442ReadPlan(family, address, length); });
      fuzz::Refusable([&] { Sle4442WritePlan(family, address, length); });
      // The address is drawn inside the lambda, so this plan and the next get different ones from
      // successive input bytes.
      fuzz::Refusable([&] { Sle4428Plan(family, in.U16(), length); });
      fuzz::Refusable([&] { Sle4428DataPlan(family, in.U16(), length); });
      break;
    }
    case 5: {
      // Keeps the length within 0 to 299; a drawn 700 becomes 100.
      const std::uint32_t length = in.U16() % 300;
      const std::span<const std::uint8_t> pin = in.Bytes(4);
      const std::span<const std::uint8_t> answer = in.Rest();
      fuzz::Refusable([&] {
        // The view may be longer than the requested length, but not shorter.
        const std::span<const std::uint8_t> got = Sle4428ReadData(answer, length);
        // The data lies within the answer.
        if (got.size() < length || got.data() < answer.data() ||
            got.data() + got.size() > answer.data() + answer.size()) {
          std::abort();
        }
      });
      fuzz::Refusable([&] { CheckSle4428PinAnswer(pin, answer); });
      fuzz::Refusable([&] { CheckSle4428WriteAnswer(answer); });
      for (const AcsFirmware firmware : {AcsFirmware::Acr38, AcsFirmware::Ccid}) {
        fuzz::Refusable([&] { Sle4428ProtectedFromAnswer(firmware, answer); });
      }
      break;
    }
  }
  return 0;
}
