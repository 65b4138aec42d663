#pragma once
// Creation functions of the component classes; null for a class this build
// does not provide yet.
#include "catalogue/class_table.h"

namespace pcsc1c::factories {

// The result is a raw pointer that the caller has to take charge of and test for null.
IUnknownLike* CreateCrypto();
IUnknownLike* CreateDataHelper();
IUnknownLike* CreatePCSCMonitor();
IUnknownLike* CreatePCSCInfo();
IUnknownLike* CreatePCSCCard();
IUnknownLike* CreatePCSCMonitoring();
IUnknownLike* CreatePCSCCapture();
IUnknownLike* CreatePCSCCard_ACOS();
IUnknownLike* CreatePCSCCard_Memory();
IUnknownLike* CreatePCSCCard_SLE4428();
IUnknownLike* CreatePCSCCard_SLE4442();
IUnknownLike* CreatePCSCCard_Mifare();
IUnknownLike* CreatePCSCCard_MifareUL();

// Being inline constexpr, these can stand in constant tables and be included in many files without
// duplicate definitions. A new component needs a declaration above and a constant here.
inline constexpr CreateComponentFn PCSCInfo = CreatePCSCInfo;
inline constexpr CreateComponentFn PCSCCard = CreatePCSCCard;
inline constexpr CreateComponentFn PCSCCard_Memory = CreatePCSCCard_Memory;
inline constexpr CreateComponentFn PCSCCard_SLE4428 = CreatePCSCCard_SLE4428;
inline constexpr CreateComponentFn PCSCCard_SLE4442 = CreatePCSCCard_SLE4442;
inline constexpr CreateComponentFn PCSCCard_ACOS = CreatePCSCCard_ACOS;
inline constexpr CreateComponentFn PCSCCard_Mifare = CreatePCSCCard_Mifare;
inline constexpr CreateComponentFn PCSCCard_MifareUL = CreatePCSCCard_MifareUL;
inline constexpr CreateComponentFn Crypto = CreateCrypto;
inline constexpr CreateComponentFn DataHelper = CreateDataHelper;
inline constexpr CreateComponentFn PCSCMonitoring = CreatePCSCMonitoring;
inline constexpr CreateComponentFn PCSCCapture = CreatePCSCCapture;
inline constexpr CreateComponentFn PCSCMonitor = CreatePCSCMonitor;

}  // namespace pcsc1c::factories
