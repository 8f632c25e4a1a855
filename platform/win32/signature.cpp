// The Authenticode signature of a downloaded program, checked by
// WinVerifyTrust from the open file. wintrust.dll and crypt32.dll are not
// KnownDLLs, so they are loaded from System32 (LoadSystemLibrary), never
// imported, as bcrypt is.
//
// The check: the generic verify action on the file's embedded signature
// (WTD_CHOICE_FILE: a signature held only by a catalog of the system is
// not looked for, and such a file counts as not signed), no UI, and no
// network: revocation is not checked (WTD_REVOKE_NONE) and every URL
// retrieval is taken from the cache only (WTD_CACHE_ONLY_URL_RETRIEVAL),
// so a root that is not in the machine's store yet is not fetched and the
// chain is not trusted. Only the primary signature is verified and read:
// a nested signature neither accepts nor refuses a file. Windows' own
// rules for the chain and the time stamp apply unchanged.
#include "platform/win32/internal.h"
#include "platform/win32/test_seams.h"

// clang-format off
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include "platform/digest.h"
#include "platform/signature.h"

namespace px {

namespace {

// The calls the check makes.
struct Trust {
  Trust() {
    // Wine's wintrust loads imagehlp at its first check, and Wine then
    // resolves imagehlp's own imports (dbghelp) from the program's folder
    // first; loaded here from System32, its imports come from there too.
    // (On Windows imagehlp is a KnownDLL.)
    win32::LoadSystemLibrary(L"imagehlp.dll");
    const bool fromWintrust = win32::FindCalls(
        win32::LoadSystemLibrary(L"wintrust.dll"), "WinVerifyTrust", verify, "WTHelperProvDataFromStateData",
        providerData, "WTHelperGetProvSignerFromChain", signer, "WTHelperGetProvCertFromChain", certificate);
    const bool fromCrypt32 = win32::FindCalls(win32::LoadSystemLibrary(L"crypt32.dll"), "CryptDecodeObjectEx", decode,
                                              "CryptEncodeObjectEx", encode);
    complete = fromWintrust && fromCrypt32;
  }
  decltype(&::WinVerifyTrust) verify = nullptr;
  decltype(&::WTHelperProvDataFromStateData) providerData = nullptr;
  decltype(&::WTHelperGetProvSignerFromChain) signer = nullptr;
  decltype(&::WTHelperGetProvCertFromChain) certificate = nullptr;
  decltype(&::CryptDecodeObjectEx) decode = nullptr;
  decltype(&::CryptEncodeObjectEx) encode = nullptr;
  bool complete = false;
};

// Found once.
const Trust& Wintrust() {
  static const Trust trust;
  return trust;
}

// What WinVerifyTrust's answers mean. TRUST_E_NOSIGNATURE also stands for
// a signature that is there but cannot be read: the thread's last error
// then tells (see StateOf). Any answer not listed: does not verify.
struct StatusMeaning {
  LONG status;
  SignatureState state;
};
constexpr StatusMeaning kStatusMeanings[] = {
    {ERROR_SUCCESS, SignatureState::Signed},
    {TRUST_E_NOSIGNATURE, SignatureState::NotSigned},
    {TRUST_E_SUBJECT_FORM_UNKNOWN, SignatureState::NotSigned},  // no kind of file that holds one
    {TRUST_E_PROVIDER_UNKNOWN, SignatureState::NotSigned},
    // The signature fits the file; its certificates do not lead to a root
    // Windows trusts for code signing now.
    {CERT_E_UNTRUSTEDROOT, SignatureState::UntrustedChain},
    {CERT_E_UNTRUSTEDTESTROOT, SignatureState::UntrustedChain},
    {CERT_E_UNTRUSTEDCA, SignatureState::UntrustedChain},
    {CERT_E_CHAINING, SignatureState::UntrustedChain},
    {CERT_E_EXPIRED, SignatureState::UntrustedChain},
    {CERT_E_REVOKED, SignatureState::UntrustedChain},
    {CERT_E_WRONG_USAGE, SignatureState::UntrustedChain},
    {TRUST_E_EXPLICIT_DISTRUST, SignatureState::UntrustedChain},
    {CRYPT_E_SECURITY_SETTINGS, SignatureState::UntrustedChain},
};

SignatureState StateOf(LONG status, DWORD lastError) {
  if (status == TRUST_E_NOSIGNATURE && lastError != static_cast<DWORD>(TRUST_E_NOSIGNATURE) &&
      lastError != static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN) &&
      lastError != static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN))
    return SignatureState::DoesNotVerify;
  for (const StatusMeaning& meaning : kStatusMeanings)
    if (meaning.status == status) return meaning.state;
  return SignatureState::DoesNotVerify;
}

// The subject's attributes in the certificate's order, the values as text.
std::vector<NameAttribute> SubjectOf(const Trust& trust, const CERT_NAME_BLOB& subject) {
  std::vector<NameAttribute> attributes;
  CERT_NAME_INFO* name = nullptr;
  ::DWORD size = 0;
  if (!trust.decode(X509_ASN_ENCODING, X509_UNICODE_NAME, subject.pbData, subject.cbData, CRYPT_DECODE_ALLOC_FLAG,
                    nullptr, &name, &size))
    return attributes;
  for (DWORD r = 0; r < name->cRDN; ++r) {
    const CERT_RDN& rdn = name->rgRDN[r];
    for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
      const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[a];
      NameAttribute read{attribute.pszObjId ? attribute.pszObjId : "", {}, static_cast<int>(r)};
      const CERT_RDN_VALUE_BLOB& value = attribute.Value;
      if (attribute.dwValueType == CERT_RDN_ANY_TYPE || attribute.dwValueType == CERT_RDN_ENCODED_BLOB ||
          attribute.dwValueType == CERT_RDN_OCTET_STRING) {
        // Not text: the bytes as they are, which no pin's text equals.
        read.value.assign(reinterpret_cast<const char*>(value.pbData), value.cbData);
      } else {
        const auto* text = reinterpret_cast<const wchar_t*>(value.pbData);
        read.value = win32::Utf8(text, ::wcsnlen(text, value.cbData / sizeof(wchar_t)));
      }
      attributes.push_back(std::move(read));
    }
  }
  ::LocalFree(name);
  return attributes;
}

// The SHA-256 of the DER SubjectPublicKeyInfo, in lower-case hex.
std::string KeyDigestOf(const Trust& trust, const CERT_PUBLIC_KEY_INFO& key) {
  BYTE* der = nullptr;
  ::DWORD size = 0;
  if (!trust.encode(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &key, CRYPT_ENCODE_ALLOC_FLAG, nullptr, &der, &size))
    return {};
  TSha256 digest;
  digest.Update(der, size);
  ::LocalFree(der);
  return digest.HexDigest();
}

void Rewind(::HANDLE file) {
  LARGE_INTEGER start{};
  ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
}

}  // namespace

FileSignature CheckFileSignature(FileHandle file, const std::string& path) {
  FileSignature result;
  const Trust& trust = Wintrust();
  if (!trust.complete || file == kNoFile) return result;
  const auto handle = reinterpret_cast<::HANDLE>(static_cast<std::intptr_t>(file));
  Rewind(handle);
  const std::wstring name = win32::Wide(path);
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = name.c_str();
  fileInfo.hFile = handle;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // No window: no user is asked anything.
  const auto noWindow = reinterpret_cast<::HWND>(kInvalidHandle);
  ::SetLastError(ERROR_SUCCESS);
  LONG status = trust.verify(noWindow, &action, &data);
  const DWORD lastError = ::GetLastError();
  // The signer, wherever the check got as far as it (an untrusted chain too).
  if (data.hWVTStateData) {
    CRYPT_PROVIDER_DATA* provider = trust.providerData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? trust.signer(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* leaf = signer ? trust.certificate(signer, 0) : nullptr;
    if (leaf && leaf->pCert && leaf->pCert->pCertInfo) {
      result.subject = SubjectOf(trust, leaf->pCert->pCertInfo->Subject);
      result.keySha256 = KeyDigestOf(trust, leaf->pCert->pCertInfo->SubjectPublicKeyInfo);
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  trust.verify(noWindow, &action, &data);
  Rewind(handle);
  if constexpr (kTestSeams)
    if (win32::signatureSeam.status != 0) status = win32::signatureSeam.status;
  result.status = status;
  result.state = StateOf(status, lastError);
  return result;
}

}  // namespace px
