// Cipher, MAC and digest primitives: DES, triple DES, CBC, CBC-MAC and MD5.
#pragma once

#include "crypto/cbc.h"
#include "crypto/des.h"
#include "crypto/mac.h"
#include "crypto/md5.h"
#include "crypto/triple_des.h"
