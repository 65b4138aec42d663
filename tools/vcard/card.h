#pragma once
// What a reader slot talks to. Everything that can sit in a virtual slot,
// from a bare emulator to a reader-firmware layer wrapping one, is a Card, so
// the vpcd bridge and the rig never care which kind they hold.
#include "vcard/bytes.h"

namespace pcsc1c::vcard {

class Card {
 public:
  virtual ~Card() = default;

  virtual Bytes Atr() const = 0;
  // The whole response APDU, status word included. Implementations answer
  // every command; refusing one is a status word, never an exception.
  virtual Bytes Apdu(const Bytes& command) = 0;

  virtual void PowerOn() {}
  virtual void PowerOff() {}
  virtual void Reset() {
    PowerOff();
    PowerOn();
  }

  // The identifier a contactless reader learns during anticollision, which
  // the reader firmware hands out on request; empty for contact cards.
  virtual Bytes Uid() const { return {}; }

  // False once a contactless card has left the reader's field, as when a
  // hand pulls it away in the middle of an exchange: the command it was
  // given then gets no answer and the slot goes empty.
  virtual bool InField() const { return true; }
};

}  // namespace pcsc1c::vcard
