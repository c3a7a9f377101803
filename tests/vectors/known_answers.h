// Published known-answer vectors, as hex strings (spaces are ignored).
// Shared by the native engine tests and the tests of the DLL under Wine.
// Every table and string is an inline variable: a test program may include
// this from more than one file.
#ifndef ZELLIB_TESTS_KNOWN_ANSWERS_H
#define ZELLIB_TESTS_KNOWN_ANSWERS_H

namespace zel_test {

// One CBC case: block and key size in 32-bit words, then key, vector,
// plaintext and ciphertext.
struct CbcVector {
  const char* name;
  int nb;
  int nk;
  const char* key;
  const char* iv;
  const char* plaintext;
  const char* ciphertext;
};

inline constexpr char kZeroIv128[] = "00000000000000000000000000000000";
inline constexpr char kZeroIv192[] = "000000000000000000000000000000000000000000000000";
inline constexpr char kZeroIv256[] =
    "0000000000000000000000000000000000000000000000000000000000000000";

// FIPS-197 Appendix C.1-C.3: one AES block each; with a zero vector one CBC
// block is one ECB block.
inline constexpr CbcVector kFips197AppendixC[] = {
    {"FIPS-197 C.1 AES-128", 4, 4, "000102030405060708090a0b0c0d0e0f", kZeroIv128,
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS-197 C.2 AES-192", 4, 6, "000102030405060708090a0b0c0d0e0f1011121314151617", kZeroIv128,
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"FIPS-197 C.3 AES-256", 4, 8,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", kZeroIv128,
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

inline constexpr char kSp80038aIv[] = "000102030405060708090a0b0c0d0e0f";
inline constexpr char kSp80038aPlaintext[] =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";

// NIST SP 800-38A F.2.1-F.2.6, CBC-AES: F.2.1/3/5 encrypt and F.2.2/4/6
// decrypt the same four blocks, so each row serves one pair.
inline constexpr CbcVector kSp80038aCbc[] = {
    {"SP 800-38A F.2.1/F.2.2 CBC-AES128", 4, 4, "2b7e151628aed2a6abf7158809cf4f3c", kSp80038aIv,
     kSp80038aPlaintext,
     "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
    {"SP 800-38A F.2.3/F.2.4 CBC-AES192", 4, 6, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     kSp80038aIv, kSp80038aPlaintext,
     "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e0 08b0e27988598881d920a9e64f5615cd"},
    {"SP 800-38A F.2.5/F.2.6 CBC-AES256", 4, 8,
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", kSp80038aIv,
     kSp80038aPlaintext,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// The Rijndael proposal's vector set for all nine block/key sizes (one ECB
// block, so a zero vector): key = first 4*nk bytes of kRijndaelKey, plaintext
// = first 4*nb bytes of kRijndaelPlaintext.
inline constexpr char kRijndaelKey[] =
    "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe";
inline constexpr char kRijndaelPlaintext[] =
    "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8";

struct RijndaelVector {
  int nb;
  int nk;
  const char* ciphertext;
};

inline constexpr RijndaelVector kRijndaelAllSizes[] = {
    {4, 4, "3925841d02dc09fbdc118597196a0b32"},
    {4, 6, "f9fb29aefc384a250340d833b87ebc00"},
    {4, 8, "1a6e6c2c662e7da6501ffb62bc9e93f3"},
    {6, 4, "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
    {6, 6, "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
    {6, 8, "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
    {8, 4, "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
    {8, 6, "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
    {8, 8, "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
};

// FIPS-197 Appendix A: the expanded keys w[0..] for 4-word blocks, each word
// printed as its bytes 0 to 3 from left to right.
struct KeyExpansion {
  const char* name;
  int nk;
  const char* key;
  const char* words;
};

inline constexpr KeyExpansion kFips197AppendixA[] = {
    {"FIPS-197 A.1 128-bit key", 4, "2b7e151628aed2a6abf7158809cf4f3c",
     "2b7e1516 28aed2a6 abf71588 09cf4f3c a0fafe17 88542cb1"
     "23a33939 2a6c7605 f2c295f2 7a96b943 5935807a 7359f67f"
     "3d80477d 4716fe3e 1e237e44 6d7a883b ef44a541 a8525b7f"
     "b671253b db0bad00 d4d1c6f8 7c839d87 caf2b8bc 11f915bc"
     "6d88a37a 110b3efd dbf98641 ca0093fd 4e54f70e 5f5fc9f3"
     "84a64fb2 4ea6dc4f ead27321 b58dbad2 312bf560 7f8d292f"
     "ac7766f3 19fadc21 28d12941 575c006e d014f9a8 c9ee2589"
     "e13f0cc8 b6630ca6"},
    {"FIPS-197 A.2 192-bit key", 6, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "8e73b0f7 da0e6452 c810f32b 809079e5 62f8ead2 522c6b7b"
     "fe0c91f7 2402f5a5 ec12068e 6c827f6b 0e7a95b9 5c56fec2"
     "4db7b4bd 69b54118 85a74796 e92538fd e75fad44 bb095386"
     "485af057 21efb14f a448f6d9 4d6dce24 aa326360 113b30e6"
     "a25e7ed5 83b1cf9a 27f93943 6a94f767 c0a69407 d19da4e1"
     "ec1786eb 6fa64971 485f7032 22cb8755 e26d1352 33f0b7b3"
     "40beeb28 2f18a259 6747d26b 458c553e a7e1466c 9411f1df"
     "821f750a ad07d753 ca400538 8fcc5006 282d166a bc3ce7b5"
     "e98ba06f 448c773c 8ecc7204 01002202"},
    {"FIPS-197 A.3 256-bit key", 8,
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "603deb10 15ca71be 2b73aef0 857d7781 1f352c07 3b6108d7"
     "2d9810a3 0914dff4 9ba35411 8e6925af a51a8b5f 2067fcde"
     "a8b09c1a 93d194cd be49846e b75d5b9a d59aecb8 5bf3c917"
     "fee94248 de8ebe96 b5a9328a 2678a647 98312229 2f6c79b3"
     "812c81ad dadf48ba 24360af2 fab8b464 98c5bfc9 bebd198e"
     "268c3ba7 09e04214 68007bac b2df3316 96e939e4 6c518d80"
     "c814e204 76a9fb8a 5025c02d 59c58239 de136967 6ccc5a71"
     "fa256395 9674ee15 5886ca5d 2e2f31d7 7e0af1fa 27cf73c3"
     "749c47ab 18501dda e2757e4f 7401905a cafaaae3 e4d59b34"
     "9adf6ace bd10190d fe4890d1 e6188d0b 046df344 706c631e"},
};

}  // namespace zel_test

#endif  // ZELLIB_TESTS_KNOWN_ANSWERS_H
