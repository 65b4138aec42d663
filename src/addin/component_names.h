#pragma once
// Where each component's names lie in the string table.
#include "addin/string_table.h"

namespace pcsc1c {

struct ComponentNames {
  const char16_t* extensionName;
  NameTable methods;
  NameTable props;
};

// clang-format off
inline constexpr ComponentNames kPCSCInfoNames         {u"PCSCInfo",          {5, 200},   {0, 0}};
inline constexpr ComponentNames kPCSCCardNames         {u"PCSCCard",          {9, 400},   {7, 500}};
inline constexpr ComponentNames kPCSCCardMemoryNames   {u"PCSCCard_Memory",   {10, 600},  {7, 800}};
inline constexpr ComponentNames kPCSCCardSLE4428Names  {u"PCSCCard_SLE4428",  {16, 1000}, {7, 1200}};
inline constexpr ComponentNames kPCSCCardSLE4442Names  {u"PCSCCard_SLE4442",  {16, 1400}, {7, 1600}};
inline constexpr ComponentNames kPCSCCardMifareULNames {u"PCSCCard_MifareUL", {19, 1800}, {7, 2000}};
inline constexpr ComponentNames kPCSCCardMifareNames   {u"PCSCCard_Mifare",   {34, 2200}, {7, 2400}};
inline constexpr ComponentNames kPCSCCardACOSNames     {u"PCSCCard_ACOS",     {57, 2600}, {8, 2800}};
inline constexpr ComponentNames kCryptoNames           {u"Crypto",            {13, 3000}, {0, 0}};
inline constexpr ComponentNames kPCSCMonitoringNames   {u"PCSCMonitoring",    {2, 3400},  {0, 0}};
inline constexpr ComponentNames kPCSCCaptureNames      {u"PCSCCapture",       {3, 3800},  {0, 0}};
inline constexpr ComponentNames kDataHelperNames       {u"DataHelper",        {6, 4200},  {0, 0}};

// In the order of the component list (string 100).
inline constexpr const ComponentNames* kAllComponentNames[] = {
    &kPCSCInfoNames, &kPCSCCardNames, &kPCSCCardMemoryNames, &kPCSCCardSLE4428Names,
    &kPCSCCardSLE4442Names, &kPCSCCardMifareULNames, &kPCSCCardMifareNames,
    &kPCSCCardACOSNames, &kCryptoNames, &kPCSCMonitoringNames, &kPCSCCaptureNames,
    &kDataHelperNames,
};
// clang-format on

inline constexpr int kComponentListStringId = 100;

}  // namespace pcsc1c
