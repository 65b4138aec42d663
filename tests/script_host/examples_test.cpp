// The examples are part of the documentation: they must keep running and
// keep printing what their comments promise.
#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace pcsc1c::testing {
namespace {

const std::string kHost = PCSC1C_HOST;
const std::string kExamples = PCSC1C_EXAMPLES;

TEST(Examples, CryptoDemo) {
  const ProcessResult r = RunProcess(kHost, {kExamples + "/crypto.1c"});
  EXPECT_EQ(r.out,
            "DES encrypt 0123456789ABCDEF:\n"
            "85E813540F0AB405\n"
            "DES decrypt it again:\n"
            "0123456789ABCDEF\n"
            "MAC of 0123456789ABCDEF0123456789ABCDEF:\n"
            "EB46291166493CD4\n"
            "MacEx from that value over one more block:\n"
            "3A6AA09C61C24C66\n"
            "MD5 of nothing and of 616263 (abc):\n"
            "D41D8CD98F00B204E9800998ECF8427E\n"
            "900150983CD24FB0D6963F7D28E17F72\n"
            "305419896 as little-endian bytes:\n"
            "78563412\n"
            "DES with a key that is not hexadecimal:\n"
            "Ошибка при вызове метода контекста (ШифрованиеDes): Invalid parameter\n"
            "done\n");
  EXPECT_EQ(r.err, "") << "the one failing call is caught by Попытка";
  EXPECT_EQ(r.exitCode, 0);
}

TEST(Examples, DataHelperDemo) {
  const ProcessResult r = RunProcess(kHost, {kExamples + "/datahelper.1c"});
  EXPECT_EQ(r.out,
            "02010000\n"
            "-1\n"
            "305419896\n"
            "1.5\n"
            "000000000000F03F\n"
            "43617264\n"
            "OK\n"
            "415452\n"
            ";\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
}  // namespace pcsc1c::testing
