// The three exported calls. Each one: the call lock (calls share one engine),
// the fault translator recorded for this thread (so faults on every thread
// are translated, not only on the one that loaded the module), and the body
// inside the trap frame.

#include "api/exports.h"

#include "api/call_lock.h"
#include "failure/fault_translator.h"

namespace {

struct CallArguments {
  std::uint8_t* data;
  int nb;
  int nk;
  std::uint8_t* iv;
  char* key;
  std::uint32_t length;
};

int RunExported(CallBody body, CallArguments* arguments) {
  CallLock lock;
  InstallFaultTranslator();
  return RunInTrapFrame(body, arguments);
}

int CallEncrypt(CZelLib* lib, void* p) {
  const CallArguments* a = static_cast<CallArguments*>(p);
  return EncryptBody(lib, a->data, a->nb, a->nk, a->iv, a->key, a->length);
}

int CallEncryptKeys(CZelLib* lib, void* p) {
  const CallArguments* a = static_cast<CallArguments*>(p);
  return EncryptKeysBody(lib, a->data, a->nb, a->nk, a->iv, a->key, a->length);
}

int CallDecrypt(CZelLib* lib, void* p) {
  const CallArguments* a = static_cast<CallArguments*>(p);
  return DecryptBody(lib, a->data, a->nb, a->nk, a->iv, a->key, a->length);
}

}  // namespace

// The key and, for decrypt, the vector are only read; the shared argument
// block holds them without const.
extern "C" int __stdcall encrypt(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                 const char* key, unsigned int length) {
  CallArguments a{data, Nb, Nk, iv, const_cast<char*>(key), length};
  return RunExported(CallEncrypt, &a);
}

extern "C" int __stdcall encryptKeys(unsigned char* data, int Nb, int Nk, unsigned char* iv,
                                     char* key, unsigned int length) {
  CallArguments a{data, Nb, Nk, iv, key, length};
  return RunExported(CallEncryptKeys, &a);
}

extern "C" int __stdcall decrypt(unsigned char* data, int Nb, int Nk, const unsigned char* iv,
                                 const char* key, unsigned int length) {
  CallArguments a{data, Nb, Nk, const_cast<unsigned char*>(iv), const_cast<char*>(key), length};
  return RunExported(CallDecrypt, &a);
}
