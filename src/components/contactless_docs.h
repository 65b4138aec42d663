#pragma once
// The descriptions of the methods both contactless components add first.
#include <array>

#include "addin/component_base.h"

namespace pcsc1c {

// clang-format off
inline constexpr std::array<MethodDoc, 5> kContactlessMethodDocs{{
    {u"IsContactlessStorageCardATR", "in text ATR(hex); out number Result(-1 a PC/SC 2.0 storage card, 0 not)", "", "0"},
    {u"CardTypeFromATR", "in text ATR(hex); out number CardType(0-65535; 1 Mifare 1K, 2 Mifare 4K, 3 Mifare Ultralight)", "", "0"},
    {u"GetCardType", "out number CardType(from the connected card's ATR, or as overridden)", "", "4"},
    {u"OverrideCardType", "in number CardType(0-65535)", "the card type later calls assume", ""},
    {u"GetUID", "out text UID(hex, without the status word)", "Response, StatusWord", "4, 10"},
}};
// clang-format on

}  // namespace pcsc1c
