// Tests of the managed wrapper ZelLib.Net.dll under mono on Linux, one mode
// per run (dotnet_wrapper.sh stages the folders and runs each):
//   wrapper_tests.exe recording LIBRARY HEADER
//       the wrapper's own boundary, against recording_library.c staged as
//       the native library: argument errors before any call, the sizes
//       unrounded, the key's zero byte, the bytes aimed at, and every code
//       of ZelLib.h (read from HEADER) as a ZelLibException;
//   wrapper_tests.exe library [FAILING_RANDOM]
//       the Linux library itself: round trips in all nine sizes, AES against
//       openssl enc -nopad and SP 800-38A, and every code it can leave,
//       through the wrapper or through raw calls; FAILING_RANDOM is
//       dotnet/failing_random.c, preloaded, for the codes of a failed draw;
//   wrapper_tests.exe finds PATH
//       one call, after which the native library mapped is the file PATH;
//   wrapper_tests.exe missing
//       no library anywhere: DllNotFoundException, naming what it tried;
//   wrapper_tests.exe assembly VERSION
//       the assembly itself: its version, mscorlib its one reference, and
//       its public types and members exactly those a caller may name.
// Ends with "N passed, M failed"; the exit code is 1 after any failure.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using ZelLib;

public static class WrapperTests
{
    private static int passed;
    private static int failed;

    public static int Main(string[] args)
    {
        try
        {
            switch (args.Length > 0 ? args[0] : "")
            {
                case "recording": RecordingTests.Run(args[1], args[2]); break;
                case "library": LibraryTests.Run(args.Length > 1 ? args[1] : null); break;
                case "finds": Finds(args[1]); break;
                case "missing": Missing(); break;
                case "assembly": AssemblyTests.Run(args[1]); break;
                default:
                    Console.Error.WriteLine("usage: wrapper_tests.exe recording LIBRARY HEADER | library [FAILING_RANDOM]"
                                            + " | finds PATH"
                                            + " | missing | assembly VERSION");
                    return 2;
            }
        }
        catch (Exception e)
        {
            Check(false, "unexpected " + e);
        }
        Console.WriteLine("{0} passed, {1} failed", passed, failed);
        return failed == 0 ? 0 : 1;
    }

    internal static void Check(bool ok, string what)
    {
        if (ok)
            passed++;
        else
        {
            failed++;
            Console.WriteLine("FAIL: " + what);
        }
    }

    // Runs call, which must throw T; returns it, or null after a failure.
    internal static T Throws<T>(Action call, string what) where T : Exception
    {
        try
        {
            call();
        }
        catch (Exception e)
        {
            if (e.GetType() == typeof(T))
            {
                passed++;
                return (T)e;
            }
            Check(false, what + ": " + e.GetType().Name + " instead of " + typeof(T).Name + ": " + e.Message);
            return null;
        }
        Check(false, what + ": no " + typeof(T).Name);
        return null;
    }

    internal static byte[] Bytes(int count, int seed)
    {
        var bytes = new byte[count];
        new Random(seed).NextBytes(bytes);
        return bytes;
    }

    internal static string Hex(byte[] bytes)
    {
        return BitConverter.ToString(bytes).Replace("-", "").ToLowerInvariant();
    }

    internal static byte[] FromHex(string hex)
    {
        var bytes = new byte[hex.Length / 2];
        for (int i = 0; i < bytes.Length; i++)
            bytes[i] = Convert.ToByte(hex.Substring(2 * i, 2), 16);
        return bytes;
    }

    internal static bool Same(byte[] a, byte[] b)
    {
        return a.SequenceEqual(b);
    }

    // The wrapper found the native library at path: the file the process maps.
    private static void Finds(string path)
    {
        byte[] data = Bytes(64, 1);
        Cipher.Encrypt(data, Bytes(16, 2));
        string expected = Path.GetFullPath(path);
        string[] mapped = File.ReadAllLines("/proc/self/maps")
                              .Where(line => line.Contains("libzellib") && line.Contains("/"))
                              .Select(line => line.Substring(line.IndexOf('/')))
                              .Distinct().ToArray();
        Check(mapped.Length == 1 && mapped[0] == expected,
              "the native library mapped is " + string.Join(", ", mapped) + ", not " + expected);
    }

    private static void Missing()
    {
        byte[] data = Bytes(32, 1);
        byte[] before = (byte[])data.Clone();
        for (int attempt = 1; attempt <= 2; attempt++)
        {
            var e = Throws<DllNotFoundException>(() => Cipher.Encrypt(data, Bytes(16, 2)),
                                                 "no library, attempt " + attempt);
            if (e != null)
                Check(e.Message.Contains("libzellib.so.1 on the system's search path"),
                      "the message does not say what was tried: " + e.Message);
        }
        Check(Same(data, before), "the data changed without a library");
    }
}

// The wrapper's boundary, against the recording library.
internal static class RecordingTests
{
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    private delegate void FailNextCall(uint code);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    private delegate int CallsCall();
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    private delegate void LastCall(out int call, out int nb, out int nk, out uint length,
                                   [Out] byte[] key, [Out] byte[] iv);

    private static FailNextCall failNext;
    private static CallsCall calls;
    private static LastCall last;

    private struct Record
    {
        public int Call, Nb, Nk;
        public uint Length;
        public byte[] Key, Iv;
    }

    [DllImport("libdl.so.2")]
    private static extern IntPtr dlopen(string path, int flags);
    [DllImport("libdl.so.2")]
    private static extern IntPtr dlsym(IntPtr handle, string name);

    private static T Bind<T>(IntPtr library, string name) where T : class
    {
        return (T)(object)Marshal.GetDelegateForFunctionPointer(dlsym(library, name), typeof(T));
    }

    private static Record Last()
    {
        var r = new Record { Key = new byte[33], Iv = new byte[32] };
        last(out r.Call, out r.Nb, out r.Nk, out r.Length, r.Key, r.Iv);
        return r;
    }

    internal static void Run(string libraryPath, string headerPath)
    {
        // The same file the wrapper finds beside itself: the loader hands
        // both the one loaded copy.
        IntPtr library = dlopen(libraryPath, 2);
        if (library == IntPtr.Zero)
            throw new DllNotFoundException(libraryPath);
        failNext = Bind<FailNextCall>(library, "recording_fail_next");
        calls = Bind<CallsCall>(library, "recording_calls");
        last = Bind<LastCall>(library, "recording_last");

        ArgumentErrors();
        SizesPassedOn();
        KeyAndVector();
        Ranges();
        EveryCode(headerPath);
    }

    private delegate void Call(byte[] data);

    // Each argument error throws its exception, naming the parameter,
    // before any native call; the data stay as they were.
    private static void ArgumentErrors()
    {
        byte[] key = WrapperTests.Bytes(32, 3), iv = WrapperTests.Bytes(16, 4), data = WrapperTests.Bytes(48, 5);
        byte[] key128 = WrapperTests.Bytes(16, 6);
        byte[] before = (byte[])data.Clone();
        byte[] outKey, outIv;
        Cipher.Encrypt(WrapperTests.Bytes(16, 7), key); // the library is loaded: calls now counts
        var cases = new[]
        {
            Tuple.Create("Encrypt, no data", typeof(ArgumentNullException), "data", (Action)(() => Cipher.Encrypt(null, key))),
            Tuple.Create("Encrypt, no key", typeof(ArgumentNullException), "key", (Action)(() => Cipher.Encrypt(data, null))),
            Tuple.Create("Encrypt, 15-byte key", typeof(ArgumentException), "key", (Action)(() => Cipher.Encrypt(data, new byte[15]))),
            Tuple.Create("Encrypt, empty key", typeof(ArgumentException), "key", (Action)(() => Cipher.Encrypt(data, new byte[0]))),
            Tuple.Create("Encrypt, 33-byte key", typeof(ArgumentException), "key", (Action)(() => Cipher.Encrypt(data, new byte[33]))),
            Tuple.Create("Encrypt, 64-byte key", typeof(ArgumentException), "key", (Action)(() => Cipher.Encrypt(data, new byte[64]))),
            Tuple.Create("Encrypt, offset -1", typeof(ArgumentOutOfRangeException), "offset", (Action)(() => Cipher.Encrypt(data, -1, 16, key))),
            Tuple.Create("Encrypt, offset past the end", typeof(ArgumentOutOfRangeException), "offset", (Action)(() => Cipher.Encrypt(data, 49, 0, key))),
            Tuple.Create("Encrypt, count -16", typeof(ArgumentOutOfRangeException), "count", (Action)(() => Cipher.Encrypt(data, 0, -16, key))),
            Tuple.Create("Encrypt, range past the end", typeof(ArgumentOutOfRangeException), "count", (Action)(() => Cipher.Encrypt(data, 40, 16, key))),
            Tuple.Create("Encrypt, range that overflows", typeof(ArgumentOutOfRangeException), "count", (Action)(() => Cipher.Encrypt(data, 32, int.MaxValue, key))),
            Tuple.Create("Encrypt, range, no data", typeof(ArgumentNullException), "data", (Action)(() => Cipher.Encrypt(null, 0, 0, key))),
            Tuple.Create("EncryptKeys, no data", typeof(ArgumentNullException), "data", (Action)(() => Cipher.EncryptKeys(null, 128, 256, out outKey, out outIv))),
            Tuple.Create("Decrypt, no data", typeof(ArgumentNullException), "data", (Action)(() => Cipher.Decrypt(null, key, iv))),
            Tuple.Create("Decrypt, no key", typeof(ArgumentNullException), "key", (Action)(() => Cipher.Decrypt(data, null, iv))),
            Tuple.Create("Decrypt, 20-byte key", typeof(ArgumentException), "key", (Action)(() => Cipher.Decrypt(data, new byte[20], iv))),
            Tuple.Create("Decrypt, no vector", typeof(ArgumentNullException), "iv", (Action)(() => Cipher.Decrypt(data, key, null))),
            Tuple.Create("Decrypt, 15-byte vector", typeof(ArgumentException), "iv", (Action)(() => Cipher.Decrypt(data, key, new byte[15]))),
            Tuple.Create("Decrypt, 16-byte vector, 256-bit block", typeof(ArgumentException), "iv", (Action)(() => Cipher.Decrypt(data, key128, iv, 256))),
            Tuple.Create("Decrypt, 32-byte vector, 192-bit block", typeof(ArgumentException), "iv", (Action)(() => Cipher.Decrypt(data, key, new byte[32], 192))),
            Tuple.Create("Decrypt, range past the end", typeof(ArgumentOutOfRangeException), "count", (Action)(() => Cipher.Decrypt(data, 16, 48, key, iv))),
            Tuple.Create("Decrypt, offset -16", typeof(ArgumentOutOfRangeException), "offset", (Action)(() => Cipher.Decrypt(data, -16, 16, key, iv))),
        };
        foreach (var c in cases)
        {
            int callsBefore = calls();
            try
            {
                c.Item4();
                WrapperTests.Check(false, c.Item1 + ": no exception");
            }
            catch (ArgumentException e)
            {
                WrapperTests.Check(e.GetType() == c.Item2, c.Item1 + ": " + e.GetType().Name + ", expected " + c.Item2.Name);
                WrapperTests.Check(e.ParamName == c.Item3, c.Item1 + ": names " + e.ParamName + ", not " + c.Item3);
            }
            WrapperTests.Check(calls() == callsBefore, c.Item1 + ": the library was called");
            WrapperTests.Check(WrapperTests.Same(data, before), c.Item1 + ": the data changed");
        }
    }

    // A block or key size in bits reaches the library as that many words
    // when it is whole words, else as 0 words: never rounded to a size the
    // library takes. A vector of any length goes with a block size the
    // library refuses, for the library to refuse.
    private static void SizesPassedOn()
    {
        var words = new[] { Tuple.Create(128, 4), Tuple.Create(192, 6), Tuple.Create(256, 8), Tuple.Create(160, 5),
                            Tuple.Create(224, 7), Tuple.Create(100, 0), Tuple.Create(129, 0), Tuple.Create(0, 0),
                            Tuple.Create(32, 1), Tuple.Create(-128, -4), Tuple.Create(4, 0),
                            Tuple.Create(int.MinValue, int.MinValue / 32) };
        byte[] key = WrapperTests.Bytes(24, 8);
        byte[] outKey, outIv;
        foreach (var size in words)
        {
            int bits = size.Item1, expected = size.Item2;
            bool takes = bits == 128 || bits == 192 || bits == 256;
            var attempts = new[]
            {
                Tuple.Create("Encrypt", 1, (Action)(() => Cipher.Encrypt(new byte[96], key, bits))),
                Tuple.Create("Decrypt", 3, (Action)(() => Cipher.Decrypt(new byte[96], key, new byte[takes ? bits / 8 : 3], bits))),
                Tuple.Create("EncryptKeys, block", 2, (Action)(() => Cipher.EncryptKeys(new byte[96], bits, 128, out outKey, out outIv))),
            };
            foreach (var call in attempts)
            {
                failNext(ZelLibException.ERR_BAD_BLOCK_SIZE);
                WrapperTests.Throws<ZelLibException>(call.Item3, call.Item1 + " " + bits + " bits");
                Record r = Last();
                WrapperTests.Check(r.Call == call.Item2 && r.Nb == expected && r.Nk == (call.Item2 == 2 ? 4 : 6),
                                   call.Item1 + " " + bits + " bits: passed Nb " + r.Nb + ", Nk " + r.Nk
                                   + ", expected Nb " + expected);
            }
            failNext(ZelLibException.ERR_BAD_KEY_SIZE);
            WrapperTests.Throws<ZelLibException>(() => Cipher.EncryptKeys(new byte[96], 192, bits, out outKey, out outIv),
                                                 "EncryptKeys " + bits + "-bit key");
            Record k = Last();
            WrapperTests.Check(k.Nb == 6 && k.Nk == expected,
                               "EncryptKeys " + bits + "-bit key: passed Nb " + k.Nb + ", Nk " + k.Nk);
        }
    }

    // The key reaches the library as its bytes and a zero byte after them
    // (the rest of the 33-byte buffer zero too); a new key and vector come
    // back as the library wrote them, of the sizes asked for.
    private static void KeyAndVector()
    {
        foreach (int keyBits in Sizes())
            foreach (int blockBits in Sizes())
            {
                string size = blockBits + "-bit block, " + keyBits + "-bit key";
                byte[] key = WrapperTests.Bytes(keyBits / 8, keyBits + blockBits);
                for (int i = 0; i < key.Length; i++)
                    key[i] |= 1; // no zero byte inside the key, to see where the string ends
                byte[] iv = Cipher.Encrypt(new byte[96], key, blockBits);
                Record r = Last();
                var expectedKey = new byte[33];
                key.CopyTo(expectedKey, 0);
                WrapperTests.Check(r.Call == 1 && WrapperTests.Same(r.Key, expectedKey),
                                   "Encrypt, " + size + ": the library got the key string " + WrapperTests.Hex(r.Key));
                WrapperTests.Check(iv.Length == blockBits / 8 && iv.Select((b, i) => b == 0xA0 + i).All(x => x),
                                   "Encrypt, " + size + ": the vector returned is " + WrapperTests.Hex(iv));

                byte[] vector = WrapperTests.Bytes(blockBits / 8, 9);
                Cipher.Decrypt(new byte[96], key, vector, blockBits);
                r = Last();
                WrapperTests.Check(r.Call == 3 && WrapperTests.Same(r.Key, expectedKey)
                                   && WrapperTests.Same(r.Iv.Take(vector.Length).ToArray(), vector),
                                   "Decrypt, " + size + ": the library got key " + WrapperTests.Hex(r.Key)
                                   + ", vector " + WrapperTests.Hex(r.Iv));

                byte[] newKey, newIv;
                Cipher.EncryptKeys(new byte[96], blockBits, keyBits, out newKey, out newIv);
                r = Last();
                WrapperTests.Check(r.Call == 2 && r.Key.All(b => b == 0),
                                   "EncryptKeys, " + size + ": the key buffer was not zero-filled: " + WrapperTests.Hex(r.Key));
                WrapperTests.Check(newKey.Length == keyBits / 8 && newKey.Select((b, i) => b == 0xC0 + i).All(x => x),
                                   "EncryptKeys, " + size + ": the key returned is " + WrapperTests.Hex(newKey));
                WrapperTests.Check(newIv.Length == blockBits / 8 && newIv.Select((b, i) => b == 0xA0 + i).All(x => x),
                                   "EncryptKeys, " + size + ": the vector returned is " + WrapperTests.Hex(newIv));
            }
    }

    private static int[] Sizes()
    {
        return new[] { 128, 192, 256 };
    }

    // The library gets exactly the bytes of the range: the recording
    // library flips them, and only them.
    private static void Ranges()
    {
        byte[] key = WrapperTests.Bytes(16, 10), iv = WrapperTests.Bytes(16, 11);
        var ranges = new[] { Tuple.Create(0, 48), Tuple.Create(5, 32), Tuple.Create(16, 32), Tuple.Create(47, 1),
                             Tuple.Create(48, 0), Tuple.Create(0, 0) };
        foreach (var range in ranges)
            foreach (bool encrypting in new[] { true, false })
            {
                int offset = range.Item1, count = range.Item2;
                string what = (encrypting ? "Encrypt" : "Decrypt") + " at " + offset + ", " + count + " bytes";
                byte[] data = WrapperTests.Bytes(48, offset + count), before = (byte[])data.Clone();
                if (encrypting)
                    Cipher.Encrypt(data, offset, count, key);
                else
                    Cipher.Decrypt(data, offset, count, key, iv);
                WrapperTests.Check(Last().Length == (uint)count, what + ": the library got length " + Last().Length);
                bool exact = true;
                for (int i = 0; i < data.Length; i++)
                    exact &= data[i] == (i >= offset && i < offset + count ? before[i] ^ 0x5A : before[i]);
                WrapperTests.Check(exact, what + ": the bytes changed are not the range's");
            }
        // An empty array: the library is called all the same, to refuse length 0.
        failNext(ZelLibException.ERR_BAD_LENGTH);
        var e = WrapperTests.Throws<ZelLibException>(() => Cipher.Encrypt(new byte[0], key), "Encrypt, empty array");
        WrapperTests.Check(e != null && e.Code == ZelLibException.ERR_BAD_LENGTH && Last().Length == 0,
                           "Encrypt, empty array: not the library's ERR_BAD_LENGTH");
    }

    // Every code of ZelLib.h, and one it does not name, from each call: a
    // ZelLibException with the code, its name, and a message naming both the
    // call and the code; the data unchanged, no key or vector handed out.
    private static void EveryCode(string headerPath)
    {
        var codes = Regex.Matches(File.ReadAllText(headerPath), @"#define (ERR_\w+) 0x([0-9a-fA-F]{8})u")
                         .Cast<Match>()
                         .Select(m => Tuple.Create(m.Groups[1].Value, Convert.ToInt32(m.Groups[2].Value, 16)))
                         .ToList();
        WrapperTests.Check(codes.Count == 11, "ZelLib.h names " + codes.Count + " codes, not 11");
        var constants = typeof(ZelLibException).GetFields()
                                               .Where(f => f.IsLiteral && f.Name.StartsWith("ERR_"))
                                               .ToDictionary(f => f.Name, f => (int)f.GetRawConstantValue());
        foreach (var code in codes)
            WrapperTests.Check(constants.ContainsKey(code.Item1) && constants[code.Item1] == code.Item2,
                               "ZelLibException." + code.Item1 + " is not ZelLib.h's 0x" + code.Item2.ToString("X8"));
        WrapperTests.Check(constants.Count == codes.Count, "ZelLibException has " + constants.Count + " codes");

        codes.Add(Tuple.Create("0x12345678", 0x12345678));
        byte[] key = WrapperTests.Bytes(32, 12);
        foreach (var code in codes)
            foreach (string call in new[] { "encrypt", "encryptKeys", "decrypt" })
            {
                byte[] data = WrapperTests.Bytes(64, code.Item2), before = (byte[])data.Clone();
                byte[] newKey = null, newIv = null;
                Action run = call == "encrypt" ? () => Cipher.Encrypt(data, key)
                           : call == "decrypt" ? () => Cipher.Decrypt(data, key, new byte[16])
                           : (Action)(() => Cipher.EncryptKeys(data, 128, 256, out newKey, out newIv));
                failNext((uint)code.Item2);
                var e = WrapperTests.Throws<ZelLibException>(run, call + ", " + code.Item1);
                if (e == null)
                    continue;
                string what = call + ", " + code.Item1 + ": ";
                WrapperTests.Check(e.Code == code.Item2, what + "Code 0x" + e.Code.ToString("X8"));
                WrapperTests.Check(e.CodeName == code.Item1, what + "CodeName " + e.CodeName);
                WrapperTests.Check(e.Message.StartsWith(call + " failed: ") && e.Message.Contains(code.Item1),
                                   what + "the message is \"" + e.Message + "\"");
                WrapperTests.Check(WrapperTests.Same(data, before) && newKey == null && newIv == null,
                                   what + "the data changed, or a key or vector was handed out");
            }
    }
}

// The Linux library through the wrapper.
internal static class LibraryTests
{
    internal static void Run(string failingRandom)
    {
        RoundTrips();
        OpenSslInterop();
        KnownAnswer();
        ReachableCodes();
        RawCallCodes();
        if (failingRandom != null)
            FailedDraws(failingRandom);
        else
            WrapperTests.Check(false, "no failing_random.so: the codes of a failed draw are not checked");
    }

    // All nine sizes, on the whole array and on a range of it: the data
    // change, a fresh vector each time, and decrypting gives them back.
    private static void RoundTrips()
    {
        int seed = 100;
        foreach (int blockBits in new[] { 128, 192, 256 })
            foreach (int keyBits in new[] { 128, 192, 256 })
            {
                string size = blockBits + "-bit block, " + keyBits + "-bit key";
                int blockBytes = blockBits / 8;
                byte[] key = WrapperTests.Bytes(keyBits / 8, seed++);
                byte[] plain = WrapperTests.Bytes(10 * blockBytes, seed++);
                byte[] data = (byte[])plain.Clone();
                byte[] iv = Cipher.Encrypt(data, key, blockBits);
                WrapperTests.Check(iv.Length == blockBytes && !WrapperTests.Same(data, plain), size + ": not encrypted");
                byte[] again = (byte[])plain.Clone();
                WrapperTests.Check(!WrapperTests.Same(Cipher.Encrypt(again, key, blockBits), iv),
                                   size + ": two calls drew the same vector");
                Cipher.Decrypt(data, key, iv, blockBits);
                WrapperTests.Check(WrapperTests.Same(data, plain), size + ": the round trip changed the data");

                // Blocks 3 to 6 of a larger array; the rest stays as it was.
                byte[] whole = WrapperTests.Bytes(10 * blockBytes, seed++), wholeBefore = (byte[])whole.Clone();
                byte[] rangeIv = Cipher.Encrypt(whole, 3 * blockBytes, 4 * blockBytes, key, blockBits);
                bool outside = true;
                for (int i = 0; i < whole.Length; i++)
                    if (i < 3 * blockBytes || i >= 7 * blockBytes)
                        outside &= whole[i] == wholeBefore[i];
                WrapperTests.Check(outside, size + ": a range encrypted bytes outside it");
                Cipher.Decrypt(whole, 3 * blockBytes, 4 * blockBytes, key, rangeIv, blockBits);
                WrapperTests.Check(WrapperTests.Same(whole, wholeBefore), size + ": the range's round trip");

                byte[] newKey, newIv;
                byte[] fresh = (byte[])plain.Clone();
                Cipher.EncryptKeys(fresh, blockBits, keyBits, out newKey, out newIv);
                WrapperTests.Check(newKey.Length == keyBits / 8 && newIv.Length == blockBytes
                                   && !WrapperTests.Same(fresh, plain), size + ": EncryptKeys");
                Cipher.Decrypt(fresh, newKey, newIv, blockBits);
                WrapperTests.Check(WrapperTests.Same(fresh, plain), size + ": the round trip with a fresh key");
            }
    }

    private static byte[] OpenSsl(string arguments, byte[] input)
    {
        var start = new ProcessStartInfo("openssl", arguments)
        {
            UseShellExecute = false, RedirectStandardInput = true, RedirectStandardOutput = true
        };
        using (Process process = Process.Start(start))
        {
            var output = new MemoryStream();
            var reader = process.StandardOutput.BaseStream.CopyToAsync(output);
            process.StandardInput.BaseStream.Write(input, 0, input.Length);
            process.StandardInput.Close();
            reader.Wait();
            process.WaitForExit();
            WrapperTests.Check(process.ExitCode == 0, "openssl " + arguments + " exited with " + process.ExitCode);
            return output.ToArray();
        }
    }

    // AES both ways: what the wrapper encrypts OpenSSL decrypts, and the
    // other way round, for each key size and for a fresh key.
    private static void OpenSslInterop()
    {
        int seed = 200;
        foreach (int keyBits in new[] { 128, 192, 256 })
        {
            byte[] key = WrapperTests.Bytes(keyBits / 8, seed++);
            byte[] plain = WrapperTests.Bytes(4096, seed++);
            string cipher = "enc -aes-" + keyBits + "-cbc -nopad -K " + WrapperTests.Hex(key) + " -iv ";

            byte[] data = (byte[])plain.Clone();
            byte[] iv = Cipher.Encrypt(data, key);
            WrapperTests.Check(WrapperTests.Same(OpenSsl(cipher + WrapperTests.Hex(iv) + " -d", data), plain),
                               "AES-" + keyBits + ": openssl does not decrypt what the wrapper encrypted");

            byte[] theirIv = WrapperTests.Bytes(16, seed++);
            byte[] theirs = OpenSsl(cipher + WrapperTests.Hex(theirIv), plain);
            Cipher.Decrypt(theirs, key, theirIv);
            WrapperTests.Check(WrapperTests.Same(theirs, plain),
                               "AES-" + keyBits + ": the wrapper does not decrypt what openssl encrypted");

            byte[] newKey, newIv;
            byte[] fresh = (byte[])plain.Clone();
            Cipher.EncryptKeys(fresh, 128, keyBits, out newKey, out newIv);
            string decrypt = "enc -d -aes-" + keyBits + "-cbc -nopad -K " + WrapperTests.Hex(newKey) + " -iv "
                             + WrapperTests.Hex(newIv);
            WrapperTests.Check(WrapperTests.Same(OpenSsl(decrypt, fresh), plain),
                               "AES-" + keyBits + ": openssl does not decrypt under the fresh key");
        }
    }

    // SP 800-38A F.2.2, CBC-AES128.Decrypt: key, vector, ciphertext, plaintext.
    private static readonly string[] Sp800_38a_F_2_2 =
    {
        "2b7e151628aed2a6abf7158809cf4f3c",
        "000102030405060708090a0b0c0d0e0f",
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
            + "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            + "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
    };

    private static void KnownAnswer()
    {
        byte[] data = WrapperTests.FromHex(Sp800_38a_F_2_2[2]);
        Cipher.Decrypt(data, WrapperTests.FromHex(Sp800_38a_F_2_2[0]), WrapperTests.FromHex(Sp800_38a_F_2_2[1]));
        WrapperTests.Check(WrapperTests.Hex(data) == Sp800_38a_F_2_2[3],
                           "SP 800-38A F.2.2: decrypted to " + WrapperTests.Hex(data));
    }

    // The codes the library finds through the wrapper's calls, each a
    // ZelLibException with the library's code and name, the data unchanged.
    private static void ReachableCodes()
    {
        byte[] key = WrapperTests.Bytes(32, 300);
        byte[] outKey, outIv;
        var cases = new[]
        {
            Tuple.Create("Encrypt, 160-bit block", ZelLibException.ERR_BAD_BLOCK_SIZE, (Action<byte[]>)(d => Cipher.Encrypt(d, key, 160))),
            Tuple.Create("Encrypt, 100-bit block", ZelLibException.ERR_BAD_BLOCK_SIZE, (Action<byte[]>)(d => Cipher.Encrypt(d, key, 100))),
            Tuple.Create("Decrypt, 0-bit block", ZelLibException.ERR_BAD_BLOCK_SIZE, (Action<byte[]>)(d => Cipher.Decrypt(d, key, new byte[16], 0))),
            Tuple.Create("EncryptKeys, -128-bit block", ZelLibException.ERR_BAD_BLOCK_SIZE, (Action<byte[]>)(d => Cipher.EncryptKeys(d, -128, 128, out outKey, out outIv))),
            Tuple.Create("block size before length", ZelLibException.ERR_BAD_BLOCK_SIZE, (Action<byte[]>)(d => Cipher.Encrypt(d, 0, 0, key, 64))),
            Tuple.Create("EncryptKeys, 160-bit key", ZelLibException.ERR_BAD_KEY_SIZE, (Action<byte[]>)(d => Cipher.EncryptKeys(d, 128, 160, out outKey, out outIv))),
            Tuple.Create("EncryptKeys, 257-bit key", ZelLibException.ERR_BAD_KEY_SIZE, (Action<byte[]>)(d => Cipher.EncryptKeys(d, 256, 257, out outKey, out outIv))),
            Tuple.Create("Encrypt, no bytes", ZelLibException.ERR_BAD_LENGTH, (Action<byte[]>)(d => Cipher.Encrypt(d, 0, 0, key))),
            Tuple.Create("Encrypt, 20 bytes", ZelLibException.ERR_BAD_LENGTH, (Action<byte[]>)(d => Cipher.Encrypt(d, 0, 20, key))),
            Tuple.Create("EncryptKeys, 24 bytes of 128-bit blocks", ZelLibException.ERR_BAD_LENGTH, (Action<byte[]>)(d => Cipher.EncryptKeys(d, 128, 128, out outKey, out outIv))),
            Tuple.Create("Decrypt, no bytes", ZelLibException.ERR_BAD_LENGTH, (Action<byte[]>)(d => Cipher.Decrypt(d, 8, 0, key, new byte[16]))),
            Tuple.Create("Decrypt, 40 bytes of 256-bit blocks", ZelLibException.ERR_BAD_CIPHER_LENGTH, (Action<byte[]>)(d => Cipher.Decrypt(d, 0, 40, key, new byte[32], 256))),
        };
        foreach (var c in cases)
        {
            // 24 bytes: one 192-bit block, not whole 128-bit blocks.
            byte[] data = WrapperTests.Bytes(c.Item1.StartsWith("EncryptKeys, 24") ? 24 : 48, 301);
            byte[] before = (byte[])data.Clone();
            var e = WrapperTests.Throws<ZelLibException>(() => c.Item3(data), c.Item1);
            if (e == null)
                continue;
            WrapperTests.Check(e.Code == c.Item2, c.Item1 + ": code 0x" + e.Code.ToString("X8")
                               + ", expected 0x" + c.Item2.ToString("X8"));
            WrapperTests.Check(e.Message.Contains(e.CodeName) && e.CodeName.StartsWith("ERR_"),
                               c.Item1 + ": the message \"" + e.Message + "\"");
            WrapperTests.Check(WrapperTests.Same(data, before), c.Item1 + ": the data changed");
        }
    }

    // The codes the wrapper cannot provoke, from raw calls of the library the
    // wrapper loaded (bound by its soname): a key string longer than 32
    // characters, and a vector inside the data the call writes.
    private static void RawCallCodes()
    {
        byte[] data = WrapperTests.Bytes(64, 400), before = (byte[])data.Clone(), iv = new byte[16];
        byte[] longKey = new byte[41];
        for (int i = 0; i < 40; i++)
            longKey[i] = (byte)'k';
        GCHandle pinned = GCHandle.Alloc(data, GCHandleType.Pinned);
        try
        {
            IntPtr start = pinned.AddrOfPinnedObject();
            int result = RawCalls.Encrypt(start, 4, 8, iv, longKey, 64);
            int code = Marshal.GetLastWin32Error();
            WrapperTests.Check(result == 0 && code == ZelLibException.ERR_KEY_TOO_LONG,
                               "a 40-character key: result " + result + ", code 0x" + code.ToString("X8"));
            result = RawCalls.EncryptInPlace(start, 4, 4, new IntPtr(start.ToInt64() + 16), new byte[17], 64);
            code = Marshal.GetLastWin32Error();
            WrapperTests.Check(result == 0 && code == ZelLibException.ERR_NOT_WRITABLE,
                               "a vector inside the data: result " + result + ", code 0x" + code.ToString("X8"));
        }
        finally
        {
            pinned.Free();
        }
        WrapperTests.Check(WrapperTests.Same(data, before), "a refused raw call changed the data");
    }

    private static class RawCalls
    {
        [DllImport("libzellib.so.1", EntryPoint = "zellib_encrypt", SetLastError = true)]
        internal static extern int Encrypt(IntPtr data, int Nb, int Nk, [Out] byte[] iv, [In] byte[] key,
                                           uint length);

        [DllImport("libzellib.so.1", EntryPoint = "zellib_encrypt", SetLastError = true)]
        internal static extern int EncryptInPlace(IntPtr data, int Nb, int Nk, IntPtr iv, [In] byte[] key,
                                                  uint length);
    }

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    private delegate void FailCall(int errorNumber);

    [DllImport("libdl.so.2")]
    private static extern IntPtr dlopen(string path, int flags);
    [DllImport("libdl.so.2")]
    private static extern IntPtr dlsym(IntPtr handle, string name);

    // A generator that fails (EIO) is ERR_FATAL, one that is missing (ENOSYS)
    // ERR_INVALID_PARAMETER, from both calls that draw; decrypt draws
    // nothing and still works.
    private static void FailedDraws(string failingRandom)
    {
        IntPtr library = dlopen(failingRandom, 2);
        IntPtr symbol = library == IntPtr.Zero ? IntPtr.Zero : dlsym(library, "failing_random_fail");
        if (symbol == IntPtr.Zero)
        {
            WrapperTests.Check(false, failingRandom + " has no failing_random_fail");
            return;
        }
        var fail = (FailCall)Marshal.GetDelegateForFunctionPointer(symbol, typeof(FailCall));
        byte[] key = WrapperTests.Bytes(16, 500);
        byte[] plain = WrapperTests.Bytes(64, 501), cipher = (byte[])plain.Clone();
        byte[] iv = Cipher.Encrypt(cipher, key);
        const int EIO = 5, ENOSYS = 38;
        byte[] outKey, outIv;
        foreach (var draw in new[] { Tuple.Create(EIO, ZelLibException.ERR_FATAL),
                                     Tuple.Create(ENOSYS, ZelLibException.ERR_INVALID_PARAMETER) })
        {
            string what = "getrandom failing with errno " + draw.Item1;
            byte[] data = (byte[])plain.Clone();
            ZelLibException encrypt, encryptKeys;
            fail(draw.Item1);
            try
            {
                encrypt = WrapperTests.Throws<ZelLibException>(() => Cipher.Encrypt(data, key), what + ", Encrypt");
                encryptKeys = WrapperTests.Throws<ZelLibException>(
                    () => Cipher.EncryptKeys(data, 256, 256, out outKey, out outIv), what + ", EncryptKeys");
                byte[] back = (byte[])cipher.Clone();
                Cipher.Decrypt(back, key, iv);
                WrapperTests.Check(WrapperTests.Same(back, plain), what + ": decrypt did not work");
            }
            finally
            {
                fail(0);
            }
            foreach (ZelLibException e in new[] { encrypt, encryptKeys })
                WrapperTests.Check(e != null && e.Code == draw.Item2,
                                   what + ": " + (e == null ? "no exception" : e.Message));
            WrapperTests.Check(WrapperTests.Same(data, plain), what + ": the data changed");
        }
    }
}

// The assembly as a caller's build sees it.
internal static class AssemblyTests
{
    // Each public member as "type member(parameter type name = default, ...)".
    private static readonly string[] Api =
    {
        "Cipher Byte[] Encrypt(Byte[] data, Byte[] key, Int32 blockBits = 128)",
        "Cipher Byte[] Encrypt(Byte[] data, Int32 offset, Int32 count, Byte[] key, Int32 blockBits = 128)",
        "Cipher Void Decrypt(Byte[] data, Byte[] key, Byte[] iv, Int32 blockBits = 128)",
        "Cipher Void Decrypt(Byte[] data, Int32 offset, Int32 count, Byte[] key, Byte[] iv, Int32 blockBits = 128)",
        "Cipher Void EncryptKeys(Byte[] data, Int32 blockBits, Int32 keyBits, Byte[]& key, Byte[]& iv)",
        "ZelLibException Int32 Code",
        "ZelLibException String CodeName",
    };

    internal static void Run(string version)
    {
        Assembly assembly = typeof(Cipher).Assembly;
        AssemblyName name = assembly.GetName();
        WrapperTests.Check(name.Name == "ZelLib.Net" && name.Version.ToString() == version,
                           "the assembly is " + name.FullName + ", not ZelLib.Net " + version);
        WrapperTests.Check(name.ProcessorArchitecture == ProcessorArchitecture.MSIL,
                           "the assembly is for " + name.ProcessorArchitecture + ", not any processor");
        string[] references = assembly.GetReferencedAssemblies().Select(r => r.Name).ToArray();
        WrapperTests.Check(references.SequenceEqual(new[] { "mscorlib" }),
                           "the assembly references " + string.Join(", ", references));

        string[] types = assembly.GetExportedTypes().Select(t => t.FullName).OrderBy(t => t).ToArray();
        WrapperTests.Check(types.SequenceEqual(new[] { "ZelLib.Cipher", "ZelLib.ZelLibException" }),
                           "the public types are " + string.Join(", ", types));
        WrapperTests.Check(typeof(Cipher).IsAbstract && typeof(Cipher).IsSealed, "Cipher is not a static class");
        WrapperTests.Check(typeof(ZelLibException).BaseType == typeof(Exception) && typeof(ZelLibException).IsSerializable,
                           "ZelLibException is not a serializable Exception");

        const BindingFlags declared = BindingFlags.Public | BindingFlags.Static | BindingFlags.Instance
                                      | BindingFlags.DeclaredOnly;
        var members = new List<string>();
        foreach (Type type in new[] { typeof(Cipher), typeof(ZelLibException) })
        {
            foreach (MethodInfo method in type.GetMethods(declared).Where(m => !m.IsSpecialName && m.Name != "GetObjectData"))
                members.Add(type.Name + " " + method.ReturnType.Name + " " + method.Name + "("
                            + string.Join(", ", method.GetParameters().Select(Describe).ToArray()) + ")");
            foreach (PropertyInfo property in type.GetProperties(declared))
                members.Add(type.Name + " " + property.PropertyType.Name + " " + property.Name);
        }
        foreach (string missing in Api.Except(members))
            WrapperTests.Check(false, "the API lacks " + missing);
        foreach (string extra in members.Except(Api))
            WrapperTests.Check(false, "the API has more: " + extra);
        WrapperTests.Check(typeof(ZelLibException).GetConstructors().Length == 0,
                           "ZelLibException has a public constructor");
    }

    private static string Describe(ParameterInfo p)
    {
        return p.ParameterType.Name + " " + p.Name + (p.IsOptional ? " = " + p.DefaultValue : "");
    }
}
