// Cipher: the three calls of ZelLib for .NET, in place on byte arrays.
//
// What only the wrapper can see is checked here, before any native call:
// null arrays, a key that is not 16, 24 or 32 bytes, a vector that is not
// one block, an offset and count outside the array. What the library checks
// (the block size, the length) is left to it, so that its code reaches the
// caller as it is: a block size in bits is passed on as words when it is a
// whole number of words, and as 0 words otherwise, never rounded.
namespace ZelLib
{
    using System;
    using System.Runtime.InteropServices;

    /// <summary>
    /// Rijndael in CBC mode, in place, through the native ZelLib library of the
    /// process's system and architecture. With 128-bit blocks it is AES-CBC.
    /// </summary>
    /// <remarks>
    /// The data are a whole number of blocks: there is no padding, and the output
    /// has the input's length. Block and key sizes are 128, 192 or 256 bits.
    /// Calls may come from any thread. The native library is loaded on the
    /// first call: ZelLib.dll on Windows, libzellib.so on Linux, from beside
    /// this assembly, from runtimes/&lt;rid&gt;/native/, or from the system's
    /// search path; <see cref="DllNotFoundException"/> says where it looked.
    /// </remarks>
    public static class Cipher
    {
        // The longest key, 32 bytes, and the zero byte after it: the library
        // reads the key as its bytes and as a string.
        private const int KeyStringBytes = 33;

        /// <summary>Encrypts all of <paramref name="data"/> in place under a fresh random vector.</summary>
        /// <param name="data">The plaintext, a whole number of blocks; it becomes the ciphertext.</param>
        /// <param name="key">The key: 16, 24 or 32 bytes.</param>
        /// <param name="blockBits">The block size: 128 (AES), 192 or 256.</param>
        /// <returns>The vector, <paramref name="blockBits"/> / 8 bytes: keep it to decrypt.</returns>
        /// <exception cref="ArgumentException">A null array, or a key of another length.</exception>
        /// <exception cref="ZelLibException">The library refused the call, the data unchanged.</exception>
        public static byte[] Encrypt(byte[] data, byte[] key, int blockBits = 128)
        {
            CheckData(data);
            return Encrypt(data, 0, data.Length, key, blockBits);
        }

        /// <summary>
        /// Encrypts <paramref name="count"/> bytes of <paramref name="data"/> from
        /// <paramref name="offset"/> in place under a fresh random vector.
        /// </summary>
        /// <param name="data">The array that holds the plaintext.</param>
        /// <param name="offset">Where the plaintext starts.</param>
        /// <param name="count">Its length: a whole number of blocks.</param>
        /// <param name="key">The key: 16, 24 or 32 bytes.</param>
        /// <param name="blockBits">The block size: 128 (AES), 192 or 256.</param>
        /// <returns>The vector, <paramref name="blockBits"/> / 8 bytes: keep it to decrypt.</returns>
        /// <exception cref="ArgumentException">A null array, a key of another length, or a range outside the array.</exception>
        /// <exception cref="ZelLibException">The library refused the call, the data unchanged.</exception>
        public static unsafe byte[] Encrypt(byte[] data, int offset, int count, byte[] key, int blockBits = 128)
        {
            CheckRange(data, offset, count);
            CheckKey(key);
            byte[] iv = new byte[VectorBytes(blockBits)];
            Run(NativeCalls.Get().Encrypt, "encrypt", data, offset, count, blockBits, key.Length * 8, iv, key, null);
            return iv;
        }

        /// <summary>Encrypts all of <paramref name="data"/> in place under a fresh random key and vector.</summary>
        /// <param name="data">The plaintext, a whole number of blocks; it becomes the ciphertext.</param>
        /// <param name="blockBits">The block size: 128 (AES), 192 or 256.</param>
        /// <param name="keyBits">The key size: 128, 192 or 256.</param>
        /// <param name="key">The new key, <paramref name="keyBits"/> / 8 bytes.</param>
        /// <param name="iv">The new vector, <paramref name="blockBits"/> / 8 bytes.</param>
        /// <exception cref="ArgumentException">A null array.</exception>
        /// <exception cref="ZelLibException">The library refused the call, the data unchanged.</exception>
        public static void EncryptKeys(byte[] data, int blockBits, int keyBits, out byte[] key, out byte[] iv)
        {
            CheckData(data);
            byte[] vector = new byte[VectorBytes(blockBits)];
            byte[] newKey = new byte[KeyBytes(keyBits)];
            Run(NativeCalls.Get().EncryptKeys, "encryptKeys", data, 0, data.Length, blockBits, keyBits, vector, null,
                newKey);
            key = newKey;
            iv = vector;
        }

        /// <summary>Decrypts all of <paramref name="data"/> in place.</summary>
        /// <param name="data">The ciphertext, a whole number of blocks; it becomes the plaintext.</param>
        /// <param name="key">The key it was encrypted under: 16, 24 or 32 bytes.</param>
        /// <param name="iv">The vector it was encrypted with: <paramref name="blockBits"/> / 8 bytes.</param>
        /// <param name="blockBits">The block size: 128 (AES), 192 or 256.</param>
        /// <exception cref="ArgumentException">A null array, or a key or vector of another length.</exception>
        /// <exception cref="ZelLibException">The library refused the call, the data unchanged.</exception>
        public static void Decrypt(byte[] data, byte[] key, byte[] iv, int blockBits = 128)
        {
            CheckData(data);
            Decrypt(data, 0, data.Length, key, iv, blockBits);
        }

        /// <summary>
        /// Decrypts <paramref name="count"/> bytes of <paramref name="data"/> from
        /// <paramref name="offset"/> in place.
        /// </summary>
        /// <param name="data">The array that holds the ciphertext.</param>
        /// <param name="offset">Where the ciphertext starts.</param>
        /// <param name="count">Its length: a whole number of blocks.</param>
        /// <param name="key">The key it was encrypted under: 16, 24 or 32 bytes.</param>
        /// <param name="iv">The vector it was encrypted with: <paramref name="blockBits"/> / 8 bytes.</param>
        /// <param name="blockBits">The block size: 128 (AES), 192 or 256.</param>
        /// <exception cref="ArgumentException">A null array, a key or vector of another length, or a range outside the array.</exception>
        /// <exception cref="ZelLibException">The library refused the call, the data unchanged.</exception>
        public static void Decrypt(byte[] data, int offset, int count, byte[] key, byte[] iv, int blockBits = 128)
        {
            CheckRange(data, offset, count);
            CheckKey(key);
            if (iv == null)
                throw new ArgumentNullException(nameof(iv));
            // With a block size the library refuses, the library speaks first.
            if (IsSize(blockBits) && iv.Length != blockBits / 8)
                throw new ArgumentException("the vector has " + iv.Length + " bytes; a " + blockBits
                                            + "-bit block needs " + blockBits / 8, nameof(iv));
            Run(NativeCalls.Get().Decrypt, "decrypt", data, offset, count, blockBits, key.Length * 8, iv, key, null);
        }

        // One native call over data[offset, offset + count). The key travels in
        // a copy with a zero byte after it, pinned before it is filled (so that
        // no moved copy is left behind) and wiped before it is let go; a new
        // key comes back through the same copy.
        private static unsafe void Run(NativeCalls.CipherCall call, string name, byte[] data, int offset, int count,
                                       int blockBits, int keyBits, byte[] iv, byte[] keyIn, byte[] keyOut)
        {
            byte[] keyString = new byte[KeyStringBytes];
            fixed (byte* dataStart = data)
            fixed (byte* vector = iv)
            fixed (byte* keyText = keyString)
            {
                try
                {
                    if (keyIn != null)
                        Buffer.BlockCopy(keyIn, 0, keyString, 0, keyIn.Length);
                    int result = call(dataStart + offset, Words(blockBits), Words(keyBits), vector, keyText,
                                      (uint)count);
                    int code = Marshal.GetLastWin32Error();
                    if (result == 0)
                        throw new ZelLibException(name, code);
                    if (keyOut != null)
                        Buffer.BlockCopy(keyString, 0, keyOut, 0, keyOut.Length);
                }
                finally
                {
                    Array.Clear(keyString, 0, keyString.Length);
                }
            }
        }

        private static bool IsSize(int bits)
        {
            return bits == 128 || bits == 192 || bits == 256;
        }

        // A size in 32-bit words, as the library takes it: 0 words for a
        // number of bits that is not whole words, which the library refuses.
        private static int Words(int bits)
        {
            return bits % 32 == 0 ? bits / 32 : 0;
        }

        // A vector's bytes: one block, or for a size the library refuses
        // (before it writes anything) the largest block.
        private static int VectorBytes(int blockBits)
        {
            return IsSize(blockBits) ? blockBits / 8 : 32;
        }

        // A new key's bytes, as VectorBytes.
        private static int KeyBytes(int keyBits)
        {
            return IsSize(keyBits) ? keyBits / 8 : 32;
        }

        private static void CheckData(byte[] data)
        {
            if (data == null)
                throw new ArgumentNullException(nameof(data));
        }

        private static void CheckRange(byte[] data, int offset, int count)
        {
            CheckData(data);
            if (offset < 0 || offset > data.Length)
                throw new ArgumentOutOfRangeException(nameof(offset), offset,
                                                      "the array has " + data.Length + " bytes");
            if (count < 0 || count > data.Length - offset)
                throw new ArgumentOutOfRangeException(nameof(count), count,
                                                      "the array has " + (data.Length - offset)
                                                      + " bytes from the offset");
        }

        private static void CheckKey(byte[] key)
        {
            if (key == null)
                throw new ArgumentNullException(nameof(key));
            if (!IsSize(key.Length * 8))
                throw new ArgumentException("the key has " + key.Length + " bytes; give 16, 24 or 32",
                                            nameof(key));
        }
    }
}
