// The native library's three calls for this process: the library of the
// process's system and architecture, found and loaded once.
//
// Where it is looked for, in this order:
//  1. beside this assembly (an application's output folder);
//  2. in runtimes/<rid>/native/ beside it (a portable .NET output folder);
//  3. in runtimes/<rid>/native/ of the package (this assembly in lib/<tfm>/);
//  4. on the system's search path, by the library's own name.
// The first that loads is kept. The system's loader refuses a library of
// another architecture, so a wrong one is passed over.
//
// The calls themselves are P/Invoke declarations, bound only after that
// load, so that the runtime binds them to the module loaded: on Windows by
// its name, ZelLib.dll; on Linux by its soname, libzellib.so.1. Only a
// P/Invoke keeps errno for Marshal.GetLastWin32Error under mono; a
// delegate made from a function pointer does not.
namespace ZelLib
{
    using System;
    using System.Collections.Generic;
    using System.IO;
    using System.Runtime.CompilerServices;
    using System.Runtime.InteropServices;
    using System.Threading;

    internal sealed unsafe class NativeCalls
    {
        internal delegate int CipherCall(byte* data, int Nb, int Nk, byte* iv, byte* key, uint length);

        internal readonly CipherCall Encrypt;
        internal readonly CipherCall EncryptKeys;
        internal readonly CipherCall Decrypt;

        private static readonly object Gate = new object();
        private static NativeCalls bound;

        private NativeCalls(CipherCall encrypt, CipherCall encryptKeys, CipherCall decrypt)
        {
            Encrypt = encrypt;
            EncryptKeys = encryptKeys;
            Decrypt = decrypt;
        }

        // The calls, loading the library on first use. A failed load throws
        // DllNotFoundException and is tried again on the next call.
        internal static NativeCalls Get()
        {
            NativeCalls calls = Volatile.Read(ref bound);
            if (calls != null)
                return calls;
            lock (Gate)
            {
                if (bound == null)
                    Volatile.Write(ref bound, Load());
                return bound;
            }
        }

        private static NativeCalls Load()
        {
            if (Environment.OSVersion.Platform == PlatformID.Win32NT)
            {
                string rid = Environment.Is64BitProcess ? "win-x64" : "win-x86";
                LoadFirst(Candidates(rid, "ZelLib.dll"), "ZelLib.dll", Windows.Load);
                return Windows.Calls();
            }
            if (Environment.OSVersion.Platform == PlatformID.Unix && Environment.Is64BitProcess)
            {
                // The package holds libzellib.so; the system's package installs
                // libzellib.so.1.
                var files = new List<string>(Candidates("linux-x64", "libzellib.so"));
                files.AddRange(Candidates("linux-x64", "libzellib.so.1"));
                LoadFirst(files, "libzellib.so.1", Linux.Load);
                return Linux.Calls();
            }
            throw new PlatformNotSupportedException(
                "ZelLib's native library is built for Windows (x86 and x64) and Linux (x64) only");
        }

        // The full paths of places 1 to 3 for a file name.
        private static IEnumerable<string> Candidates(string rid, string file)
        {
            string here = Path.GetDirectoryName(typeof(NativeCalls).Assembly.Location);
            if (string.IsNullOrEmpty(here))
                here = AppDomain.CurrentDomain.BaseDirectory; // an assembly loaded from bytes
            string native = Path.Combine("runtimes", rid, "native");
            yield return Path.Combine(here, file);
            yield return Path.Combine(here, native, file);
            yield return Path.GetFullPath(Path.Combine(here, "..", "..", native, file));
        }

        // Loads the first of the paths that loads, else the name by the
        // system's own search. Each loader returns false and why not.
        private static void LoadFirst(IEnumerable<string> paths, string systemName, Loader load)
        {
            var refusals = new List<string>();
            string why;
            foreach (string path in paths)
            {
                if (!File.Exists(path))
                    continue;
                if (load(path, out why))
                    return;
                refusals.Add(path + ": " + why);
            }
            if (load(systemName, out why))
                return;
            refusals.Add(systemName + " on the system's search path: " + why);
            throw new DllNotFoundException("ZelLib: no native library for this process ("
                                           + (Environment.Is64BitProcess ? "64" : "32") + "-bit) loads: "
                                           + string.Join("; ", refusals.ToArray()));
        }

        private delegate bool Loader(string path, out string why);

        private static class Windows
        {
            // StdCall is the 32-bit convention; x86-64 has one and ignores it.
            // SetLastError keeps the call's code for Marshal.GetLastWin32Error.
            [DllImport("ZelLib.dll", EntryPoint = "encrypt", CallingConvention = CallingConvention.StdCall,
                       ExactSpelling = true, SetLastError = true)]
            private static extern int Encrypt(byte* data, int Nb, int Nk, byte* iv, byte* key, uint length);

            [DllImport("ZelLib.dll", EntryPoint = "encryptKeys", CallingConvention = CallingConvention.StdCall,
                       ExactSpelling = true, SetLastError = true)]
            private static extern int EncryptKeys(byte* data, int Nb, int Nk, byte* iv, byte* key, uint length);

            [DllImport("ZelLib.dll", EntryPoint = "decrypt", CallingConvention = CallingConvention.StdCall,
                       ExactSpelling = true, SetLastError = true)]
            private static extern int Decrypt(byte* data, int Nb, int Nk, byte* iv, byte* key, uint length);

            [DllImport("kernel32.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
            private static extern IntPtr LoadLibraryW(string path);

            internal static bool Load(string path, out string why)
            {
                bool loaded = LoadLibraryW(path) != IntPtr.Zero;
                why = loaded ? null : "error " + Marshal.GetLastWin32Error();
                return loaded;
            }

            // Not inlined into Load's caller: a runtime may bind a P/Invoke when
            // it compiles its caller, and this must come after the load.
            [MethodImpl(MethodImplOptions.NoInlining)]
            internal static NativeCalls Calls()
            {
                return new NativeCalls(Encrypt, EncryptKeys, Decrypt);
            }
        }

        private static class Linux
        {
            // The code is in errno, which SetLastError keeps.
            [DllImport("libzellib.so.1", EntryPoint = "zellib_encrypt", ExactSpelling = true, SetLastError = true)]
            private static extern int Encrypt(byte* data, int Nb, int Nk, byte* iv, byte* key, uint length);

            [DllImport("libzellib.so.1", EntryPoint = "zellib_encryptKeys", ExactSpelling = true, SetLastError = true)]
            private static extern int EncryptKeys(byte* data, int Nb, int Nk, byte* iv, byte* key, uint length);

            [DllImport("libzellib.so.1", EntryPoint = "zellib_decrypt", ExactSpelling = true, SetLastError = true)]
            private static extern int Decrypt(byte* data, int Nb, int Nk, byte* iv, byte* key, uint length);

            private const int RTLD_NOW = 2;

            [DllImport("libdl.so.2")]
            private static extern IntPtr dlopen(string path, int flags);

            [DllImport("libdl.so.2")]
            private static extern IntPtr dlerror();

            internal static bool Load(string path, out string why)
            {
                bool loaded = dlopen(path, RTLD_NOW) != IntPtr.Zero;
                why = loaded ? null : Marshal.PtrToStringAnsi(dlerror());
                return loaded;
            }

            // As Windows.Calls.
            [MethodImpl(MethodImplOptions.NoInlining)]
            internal static NativeCalls Calls()
            {
                return new NativeCalls(Encrypt, EncryptKeys, Decrypt);
            }
        }
    }
}
