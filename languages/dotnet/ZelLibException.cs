// ZelLibException: a call the native library refused, with the code it left
// and the code's name as ZelLib.h spells it.
namespace ZelLib
{
    using System;
    using System.Runtime.Serialization;
    using System.Security;

    /// <summary>A call the native ZelLib library refused. The data are unchanged.</summary>
    /// <remarks>
    /// <see cref="Code"/> is the code the call left (the thread's last error on
    /// Windows, errno on Linux), one of the constants below; <see cref="CodeName"/>
    /// is its name. A null array or a key or vector of the wrong length is an
    /// <see cref="ArgumentException"/> instead, found before any call.
    /// </remarks>
    [Serializable]
    public sealed class ZelLibException : Exception
    {
        // The codes of ZelLib.h. Argument checks: one bit each in 0x2440xxxx.

        /// <summary>The length is 0, or (encrypting) not a whole number of blocks: pad the data yourself.</summary>
        public const int ERR_BAD_LENGTH = 0x24400001;
        /// <summary>The block size is not 128, 192 or 256 bits.</summary>
        public const int ERR_BAD_BLOCK_SIZE = 0x24400002;
        /// <summary>The key size is not 128, 192 or 256 bits.</summary>
        public const int ERR_BAD_KEY_SIZE = 0x24400004;
        /// <summary>The key, read as a string, has more than 32 characters.</summary>
        public const int ERR_KEY_TOO_LONG = 0x24400008;
        /// <summary>The cipher refused the buffer: not expected, report it.</summary>
        public const int ERR_ENCRYPT_FAILED = 0x24400010;
        /// <summary>Decrypting: the length is not a whole number of blocks.</summary>
        public const int ERR_BAD_CIPHER_LENGTH = 0x24400020;
        /// <summary>The cipher refused the buffer: not expected, report it.</summary>
        public const int ERR_DECRYPT_FAILED = 0x24400040;
        // Buffer probes: 0x2400xxxx.
        /// <summary>The vector (encrypting) or the data cannot be read.</summary>
        public const int ERR_NOT_READABLE = 0x24000001;
        /// <summary>The vector (encrypting) or the data cannot be written.</summary>
        public const int ERR_NOT_WRITABLE = 0x24000010;
        // Failures caught while the call ran.
        /// <summary>A system service refused a parameter.</summary>
        public const int ERR_INVALID_PARAMETER = 0x24010000;
        /// <summary>Out of memory, a fault, or no random numbers.</summary>
        public const int ERR_FATAL = 0x24ffffff;

        private readonly int code;

        internal ZelLibException(string call, int code)
            : base(call + " failed: " + Describe(code))
        {
            this.code = code;
        }

        private ZelLibException(SerializationInfo info, StreamingContext context)
            : base(info, context)
        {
            code = info.GetInt32("Code");
        }

        /// <summary>The code the call left.</summary>
        public int Code
        {
            get { return code; }
        }

        /// <summary>The code's name as ZelLib.h spells it, such as "ERR_BAD_LENGTH".</summary>
        public string CodeName
        {
            get { return NameOf(code); }
        }

        /// <inheritdoc/>
        [SecurityCritical]
        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            base.GetObjectData(info, context);
            info.AddValue("Code", code);
        }

        private static string Describe(int code)
        {
            string hex = "0x" + code.ToString("X8");
            string name = NameOf(code);
            return name == hex ? "code " + hex : name + " (" + hex + ")";
        }

        // A code's name; any other value in hexadecimal, as "0x" and 8 digits.
        private static string NameOf(int code)
        {
            switch (code)
            {
                case ERR_BAD_LENGTH: return "ERR_BAD_LENGTH";
                case ERR_BAD_BLOCK_SIZE: return "ERR_BAD_BLOCK_SIZE";
                case ERR_BAD_KEY_SIZE: return "ERR_BAD_KEY_SIZE";
                case ERR_KEY_TOO_LONG: return "ERR_KEY_TOO_LONG";
                case ERR_ENCRYPT_FAILED: return "ERR_ENCRYPT_FAILED";
                case ERR_BAD_CIPHER_LENGTH: return "ERR_BAD_CIPHER_LENGTH";
                case ERR_DECRYPT_FAILED: return "ERR_DECRYPT_FAILED";
                case ERR_NOT_READABLE: return "ERR_NOT_READABLE";
                case ERR_NOT_WRITABLE: return "ERR_NOT_WRITABLE";
                case ERR_INVALID_PARAMETER: return "ERR_INVALID_PARAMETER";
                case ERR_FATAL: return "ERR_FATAL";
                default: return "0x" + code.ToString("X8");
            }
        }
    }
}
