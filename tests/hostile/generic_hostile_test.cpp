#include <gtest/gtest.h>

#include "hostile_card.h"
#include "pcsc/card.h"

namespace pcsc1c::testing::hostile {
namespace {

// The plain connection fetches nothing on its own: whatever the card says,
// one command is one exchange, and the answer is kept as it came.
TEST(HostileGenericCard, TransmitIsOneExchangeWhateverTheAnswer) {
  const std::string reader = "Generic Smart Card Reader 0";
  const Bytes commands[] = {FromHex("00A4040007A0000000031010"), FromHex("00B0000010"),
                            FromHex("00C0000000"), FromHex("0084000008")};
  std::uint32_t seed = 9000;
  for (auto kind :
       {HostileCard::Kind::Random, HostileCard::Kind::Endless61, HostileCard::Kind::Endless6C}) {
    FakePcsc fake;
    fake.AddReader(reader);
    auto hostile = std::make_shared<HostileCard>();
    fake.InsertCard(reader, FromHex("3B 02 14 50"), hostile);
    CPCSCCard card(fake.env());
    card.SetReaderName(u"Generic Smart Card Reader 0");
    std::vector<Op<CPCSCCard>> ops;
    for (const Bytes& command : commands) {
      ops.push_back({"Transmit", [command, &hostile](CPCSCCard& c) {
                       c.Transmit(command, 258);
                       EXPECT_EQ(ToHex(c.Response()), ToHex(hostile->lastAnswer));
                     }});
    }
    const Campaign run{"CPCSCCard", seed, 100, kind, 1};
    seed += 100;
    Drive<CPCSCCard>(
        run, card, *hostile, fake,
        [](CPCSCCard& c) {
          if (!c.Connected()) c.Connect();
        },
        ops);
  }
}

}  // namespace
}  // namespace pcsc1c::testing::hostile
