{ ZelLib.pas: ZelLib.dll for Delphi and Free Pascal, Win32 and Win64.

  The unit declares the three calls as the DLL exports them, the codes they
  leave in the thread's last-error slot (the names and values of ZelLib.h),
  and a small wrapper that raises EZelLib with the code when a call fails.

  A process loads the ZelLib.dll of its own architecture: the 32-bit DLL
  with a Win32 program, the x86-64 one with a Win64 program. The calling
  rules are those of ZelLib.h:
  - Nb and Nk are the block and key size in 32-bit words: 4, 6 or 8. With
    Nb = 4 the cipher is AES-CBC.
  - Length is a whole number of 4 * Nb-byte blocks, and not 0. There is no
    padding: the output has the input's length, in place.
  - The key is read as its first 4 * Nk bytes and as a zero-terminated
    string of at most 32 characters, so a zero byte must follow it. The
    wrapper takes the key bytes alone and adds that byte itself.
  - Read the code at once after a raw call (ZelLibCheck does): any other
    system call may replace it. }
unit ZelLib;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$IFNDEF MSWINDOWS}
  {$MESSAGE FATAL 'ZelLib.dll is a Windows library: build this program for Win32 or Win64'}
{$ENDIF}

interface

uses
  Windows, SysUtils;

const
  ZelLibDll = 'ZelLib.dll';

  { Argument checks: one bit each in $2440xxxx. }
  ERR_BAD_LENGTH = $24400001;        { length 0, or (encrypting) not whole blocks }
  ERR_BAD_BLOCK_SIZE = $24400002;    { Nb is not 4, 6 or 8 }
  ERR_BAD_KEY_SIZE = $24400004;      { Nk is not 4, 6 or 8 }
  ERR_KEY_TOO_LONG = $24400008;      { the key string has more than 32 characters }
  ERR_ENCRYPT_FAILED = $24400010;    { the cipher refused the buffer (not expected) }
  ERR_BAD_CIPHER_LENGTH = $24400020; { decrypt: length not whole blocks }
  ERR_DECRYPT_FAILED = $24400040;    { the cipher refused the buffer (not expected) }
  { Buffer probes: $2400xxxx. }
  ERR_NOT_READABLE = $24000001;      { iv (encrypting) or data cannot be read }
  ERR_NOT_WRITABLE = $24000010;      { iv (encrypting) or data cannot be written }
  { Failures caught while the call ran. }
  ERR_INVALID_PARAMETER = $24010000; { a system service refused a parameter }
  ERR_FATAL = $24FFFFFF;             { out of memory, a fault (bad pointer), no randomness }

{ The calls as exported. stdcall is the 32-bit convention; the Win64
  compiler ignores it. Integer and Cardinal are 32 bits in both, PByte and
  PAnsiChar the platform's pointers. Each returns 1 or 0. }
function encrypt(data: PByte; Nb, Nk: Integer; iv: PByte; key: PAnsiChar;
  length: Cardinal): Integer; stdcall; external ZelLibDll name 'encrypt';
function encryptKeys(data: PByte; Nb, Nk: Integer; iv: PByte; key: PAnsiChar;
  length: Cardinal): Integer; stdcall; external ZelLibDll name 'encryptKeys';
function decrypt(data: PByte; Nb, Nk: Integer; iv: PByte; key: PAnsiChar;
  length: Cardinal): Integer; stdcall; external ZelLibDll name 'decrypt';

type
  { A call the library refused. Code is the thread's last-error value that
    the call left; the message names the call and the code. }
  EZelLib = class(Exception)
  private
    FCode: Cardinal;
  public
    constructor CreateCode(const Call: string; ACode: Cardinal);
    property Code: Cardinal read FCode;
  end;

{ The name of a code as ZelLib.h spells it. Any other value comes back in
  hexadecimal, as '$' and eight digits. }
function ZelLibCodeName(Code: Cardinal): string;

{ Raises EZelLib for Call when Returned is 0, with the code the call left.
  Use it straight after a raw call: ZelLibCheck(encrypt(...), 'encrypt'). }
procedure ZelLibCheck(Returned: Integer; const Call: string);

{ The wrapper. Each works in place over Length bytes of Data, and raises
  EZelLib when the library refuses the call. Key is the 4 * Nk key bytes
  alone. IV is 4 * Nb bytes: written by ZelEncrypt and ZelEncryptKeys (a
  fresh random vector each time), read by ZelDecrypt. ZelEncryptKeys also
  writes a fresh random key of 4 * Nk bytes to Key. }
procedure ZelEncrypt(var Data; Length: Cardinal; Nb, Nk: Integer; out IV; const Key);
procedure ZelEncryptKeys(var Data; Length: Cardinal; Nb, Nk: Integer; out IV; out Key);
procedure ZelDecrypt(var Data; Length: Cardinal; Nb, Nk: Integer; const IV; const Key);

implementation

type
  { The longest key, 32 bytes, and the zero byte after it. }
  TKeyString = array[0..32] of AnsiChar;
  { The shape of all three calls. }
  TCipherCall = function(data: PByte; Nb, Nk: Integer; iv: PByte; key: PAnsiChar;
    length: Cardinal): Integer; stdcall;

constructor EZelLib.CreateCode(const Call: string; ACode: Cardinal);
begin
  inherited CreateFmt('%s failed: %s', [Call, ZelLibCodeName(ACode)]);
  FCode := ACode;
end;

function ZelLibCodeName(Code: Cardinal): string;
begin
  case Code of
    ERR_BAD_LENGTH: Result := 'ERR_BAD_LENGTH';
    ERR_BAD_BLOCK_SIZE: Result := 'ERR_BAD_BLOCK_SIZE';
    ERR_BAD_KEY_SIZE: Result := 'ERR_BAD_KEY_SIZE';
    ERR_KEY_TOO_LONG: Result := 'ERR_KEY_TOO_LONG';
    ERR_ENCRYPT_FAILED: Result := 'ERR_ENCRYPT_FAILED';
    ERR_BAD_CIPHER_LENGTH: Result := 'ERR_BAD_CIPHER_LENGTH';
    ERR_DECRYPT_FAILED: Result := 'ERR_DECRYPT_FAILED';
    ERR_NOT_READABLE: Result := 'ERR_NOT_READABLE';
    ERR_NOT_WRITABLE: Result := 'ERR_NOT_WRITABLE';
    ERR_INVALID_PARAMETER: Result := 'ERR_INVALID_PARAMETER';
    ERR_FATAL: Result := 'ERR_FATAL';
  else
    Result := '$' + IntToHex(Int64(Code), 8);
  end;
end;

procedure ZelLibCheck(Returned: Integer; const Call: string);
var
  Code: Cardinal;
begin
  if Returned <> 0 then
    Exit;
  { First, before anything can call the system: raising allocates. }
  Code := GetLastError;
  raise EZelLib.CreateCode(Call, Code);
end;

{ The number of key bytes for a key size the library takes, 0 for any other:
  the library refuses that size before it reads the key. }
function KeyBytes(Nk: Integer): Integer;
begin
  if (Nk = 4) or (Nk = 6) or (Nk = 8) then
    Result := 4 * Nk
  else
    Result := 0;
end;

{ One call with the key in a string of the wrapper's own: the key bytes
  and zero bytes after them, wiped when the call ends. A new key comes back
  through the same string. KeyIn and KeyOut may be nil. }
procedure Run(Call: TCipherCall; const Name: string; Data, IV: PByte; Length: Cardinal;
  Nb, Nk: Integer; KeyIn, KeyOut: PByte);
var
  KeyString: TKeyString;
begin
  { Zero-filled: encryptKeys reads it as a string before it writes the key. }
  FillChar(KeyString, SizeOf(KeyString), 0);
  try
    if KeyIn <> nil then
      Move(KeyIn^, KeyString, KeyBytes(Nk));
    ZelLibCheck(Call(Data, Nb, Nk, IV, @KeyString[0], Length), Name);
    if KeyOut <> nil then
      Move(KeyString, KeyOut^, KeyBytes(Nk));
  finally
    FillChar(KeyString, SizeOf(KeyString), 0);
  end;
end;

procedure ZelEncrypt(var Data; Length: Cardinal; Nb, Nk: Integer; out IV; const Key);
begin
  Run(encrypt, 'encrypt', @Data, @IV, Length, Nb, Nk, @Key, nil);
end;

procedure ZelEncryptKeys(var Data; Length: Cardinal; Nb, Nk: Integer; out IV; out Key);
begin
  Run(encryptKeys, 'encryptKeys', @Data, @IV, Length, Nb, Nk, nil, @Key);
end;

procedure ZelDecrypt(var Data; Length: Cardinal; Nb, Nk: Integer; const IV; const Key);
begin
  Run(decrypt, 'decrypt', @Data, @IV, Length, Nb, Nk, @Key, nil);
end;

end.
