// What the winscard relay reads off its socket: frames that arrive in
// pieces of any size, announce any length, and carry fields of any shape.
// Receiving must hold no more memory than the bytes that came (plus one
// slice), refuse a frame beyond the limit, and decoding must stop at the
// first field that does not fit.
#include <cstdlib>

#include "fuzz_input.h"
#include "relay_protocol.h"

using namespace pcsc1c;
using namespace pcsc1c::relay;

namespace {

// Reads one payload as a request of the shape the fuzzer picks.
void Decode(const std::vector<std::uint8_t>& payload, fuzz::Input& shape) {
  Reader in(payload.data(), payload.size());
  in.U32();
  for (int field = 0; field < 8 && in.ok(); ++field) {
    switch (shape.U8() % 4) {
      case 0: in.U32(); break;
      case 1: in.U64(); break;
      case 2: {
        const std::vector<std::uint8_t> bytes = in.Bytes(kMaxBuffer);
        if (bytes.size() > kMaxBuffer) std::abort();
        break;
      }
      case 3: {
        const std::string text = in.Text(kMaxReaderName);
        if (text.size() > kMaxReaderName) std::abort();
        break;
      }
    }
  }
  in.Done();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  FrameReceiver frame;
  std::size_t received = 0;
  while (true) {
    const std::span<std::uint8_t> room = frame.Room();
    if (room.empty()) break;
    // The peer sends as much as it likes, at most what there is room for.
    const std::span<const std::uint8_t> bytes =
        in.Take(std::min<std::size_t>(room.size(), in.U8() + 1u));
    if (bytes.empty()) break;
    std::copy(bytes.begin(), bytes.end(), room.begin());
    received += bytes.size();
    if (!frame.Took(bytes.size())) return 0;  // refused: beyond the limit
    // The vector may grow geometrically, never with what did not come.
    if (frame.held() > 2 * received + 2 * FrameReceiver::kSlice) std::abort();
    if (frame.payload().size() > kMaxFrame) std::abort();
    if (frame.Complete()) break;
  }
  if (frame.Complete()) Decode(frame.payload(), in);
  return 0;
}
