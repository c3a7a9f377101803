{ A host of ZelLib.dll written as a Delphi user writes one, through the unit
  ZelLib.pas. Free Pascal builds it for Win32 or Win64 and pascal_host.sh
  runs it under Wine beside the DLL of its architecture.

  It checks itself: round trips in all nine sizes, fresh keys, the raw
  calls, and every code its calls can reach, each as an EZelLib carrying
  the code. For each AES buffer it prints one line, which the driver
  decrypts with openssl enc -nopad:
    aes KEY IV PLAIN CIPHER    (in hexadecimal)
  It ends with "N passed, M failed" and exits with 1 after any failure. }
program pascal_host;

{$APPTYPE CONSOLE}

uses
  Windows, SysUtils, ZelLib;

const
  { A whole number of blocks of every size: 6 of 16 bytes, 4 of 24, 3 of 32. }
  DataLength = 96;
  Sizes: array[0..2] of Integer = (4, 6, 8);

type
  TBuffer = array[0..DataLength - 1] of Byte;
  TBlock = array[0..31] of Byte;
  TCall = procedure;

var
  Passed, Failed: Integer;
  { The buffers of the refused calls below, and what they held before. }
  Data, DataBefore: TBuffer;
  IV, Key: TBlock;
  ReadOnlyPage: PByte;

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn('FAIL: ', What);
  end;
end;

function Hex(const Buffer; Count: Integer): string;
var
  P: PByte;
  I: Integer;
begin
  Result := '';
  P := @Buffer;
  for I := 1 to Count do
  begin
    Result := Result + LowerCase(IntToHex(P^, 2));
    Inc(P);
  end;
end;

{ A fixed pattern from the seed: every run gives the same buffers. }
procedure Fill(var Buffer; Count: Integer; Seed: Byte);
var
  P: PByte;
  I: Integer;
begin
  P := @Buffer;
  for I := 0 to Count - 1 do
  begin
    P^ := Byte(Seed + 37 * I);
    Inc(P);
  end;
end;

function AllZero(const Buffer; Count: Integer): Boolean;
var
  P: PByte;
  I: Integer;
begin
  Result := True;
  P := @Buffer;
  for I := 1 to Count do
  begin
    if P^ <> 0 then
      Result := False;
    Inc(P);
  end;
end;

procedure PrintAes(const KeyBytes; Nk: Integer; const Vector; const Plain, Cipher: TBuffer);
begin
  WriteLn('aes ', Hex(KeyBytes, 4 * Nk), ' ', Hex(Vector, 16), ' ', Hex(Plain, DataLength), ' ',
    Hex(Cipher, DataLength));
end;

{ A caller's key in all nine sizes: encrypted in place, then decrypted. }
procedure RoundTrips;
var
  Plain, Buffer: TBuffer;
  Vector, KeyBytes: TBlock;
  B, K, Nb, Nk: Integer;
  Size: string;
begin
  for B := Low(Sizes) to High(Sizes) do
    for K := Low(Sizes) to High(Sizes) do
    begin
      Nb := Sizes[B];
      Nk := Sizes[K];
      Size := Format('Nb %d, Nk %d', [Nb, Nk]);
      Fill(Plain, DataLength, 16 * Nb + Nk);
      Fill(KeyBytes, SizeOf(KeyBytes), 7 * Nk + Nb);
      Buffer := Plain;
      ZelEncrypt(Buffer, DataLength, Nb, Nk, Vector, KeyBytes);
      Check(not CompareMem(@Buffer, @Plain, DataLength), Size + ': encrypt left the data as it was');
      Check(not AllZero(Vector, 4 * Nb), Size + ': no vector');
      if Nb = 4 then
        PrintAes(KeyBytes, Nk, Vector, Plain, Buffer);
      ZelDecrypt(Buffer, DataLength, Nb, Nk, Vector, KeyBytes);
      Check(GetLastError = 0, Size + ': the code after a call that succeeded is not 0');
      Check(CompareMem(@Buffer, @Plain, DataLength), Size + ': the round trip changed the data');
    end;
end;

{ Fresh random keys: for OpenSSL with AES, and a round trip with 256-bit
  blocks. Two calls draw different keys and vectors. }
procedure GeneratedKeys;
var
  Plain, Buffer: TBuffer;
  Vector, KeyBytes, FirstVector, FirstKey: TBlock;
  K, Nk: Integer;
begin
  for K := Low(Sizes) to High(Sizes) do
  begin
    Nk := Sizes[K];
    Fill(Plain, DataLength, 99 + Nk);
    Buffer := Plain;
    FillChar(KeyBytes, SizeOf(KeyBytes), 0);
    ZelEncryptKeys(Buffer, DataLength, 4, Nk, Vector, KeyBytes);
    Check(not AllZero(KeyBytes, 4 * Nk), Format('encryptKeys Nk %d: no key', [Nk]));
    Check(AllZero(KeyBytes[4 * Nk], SizeOf(KeyBytes) - 4 * Nk),
      Format('encryptKeys Nk %d: wrote past the key', [Nk]));
    PrintAes(KeyBytes, Nk, Vector, Plain, Buffer);
  end;

  Fill(Plain, DataLength, 201);
  Buffer := Plain;
  ZelEncryptKeys(Buffer, DataLength, 8, 8, FirstVector, FirstKey);
  ZelDecrypt(Buffer, DataLength, 8, 8, FirstVector, FirstKey);
  Check(CompareMem(@Buffer, @Plain, DataLength), 'encryptKeys Nb 8: the round trip changed the data');
  ZelEncryptKeys(Buffer, DataLength, 8, 8, Vector, KeyBytes);
  Check(not CompareMem(@Vector, @FirstVector, 32), 'two calls drew the same vector');
  Check(not CompareMem(@KeyBytes, @FirstKey, 32), 'two calls drew the same key');
end;

{ The raw calls as a user of the declarations alone makes them: the key
  buffer holds the key bytes and a zero byte. }
procedure RawCalls;
var
  Plain, Buffer: TBuffer;
  Vector: TBlock;
  KeyString: array[0..32] of AnsiChar;
begin
  Fill(Plain, DataLength, 5);
  Buffer := Plain;
  FillChar(KeyString, SizeOf(KeyString), 0);
  ZelLibCheck(encryptKeys(@Buffer[0], 4, 8, @Vector[0], @KeyString[0], DataLength), 'encryptKeys');
  ZelLibCheck(decrypt(@Buffer[0], 4, 8, @Vector[0], @KeyString[0], DataLength), 'decrypt');
  Check(CompareMem(@Buffer, @Plain, DataLength), 'raw calls: the round trip changed the data');
end;

{ The refused calls, one procedure each, all on the globals above. }
procedure BadBlockSize;
begin
  ZelEncrypt(Data, 32, 5, 4, IV, Key);
end;

procedure BlockSizeBeforeLength;
begin
  ZelEncrypt(Data, 0, 5, 4, IV, Key);
end;

procedure BadKeySize;
begin
  ZelDecrypt(Data, 32, 4, 5, IV, Key);
end;

procedure BadKeySizeForNewKey;
begin
  ZelEncryptKeys(Data, 32, 4, 7, IV, Key);
end;

procedure KeyTooLong;
const
  Forty: AnsiString = '0123456789012345678901234567890123456789';
begin
  ZelLibCheck(encrypt(@Data[0], 4, 8, @IV[0], PAnsiChar(Forty), 32), 'encrypt');
end;

procedure ZeroLength;
begin
  ZelEncrypt(Data, 0, 4, 4, IV, Key);
end;

procedure PartBlock;
begin
  ZelEncryptKeys(Data, 20, 4, 4, IV, Key);
end;

procedure CipherPartBlock;
begin
  ZelDecrypt(Data, 40, 4, 4, IV, Key);
end;

procedure NoData;
begin
  ZelEncrypt(PByte(nil)^, 16, 4, 4, IV, Key);
end;

procedure ReadOnlyData;
begin
  ZelEncrypt(ReadOnlyPage^, 16, 4, 4, IV, Key);
end;

procedure NoKey;
begin
  ZelLibCheck(decrypt(@Data[0], 4, 4, @IV[0], nil, 32), 'decrypt');
end;

{ Run must raise EZelLib with Expected, name it in the message, and leave
  the data as they were. }
procedure ExpectCode(const Name: string; Run: TCall; Expected: Cardinal);
begin
  Fill(Data, DataLength, 77);
  DataBefore := Data;
  try
    Run;
    Check(False, Name + ': no exception');
  except
    on E: Exception do
      if E is EZelLib then
      begin
        Check(EZelLib(E).Code = Expected, Format('%s: code $%.8x, expected %s',
          [Name, EZelLib(E).Code, ZelLibCodeName(Expected)]));
        Check(Pos(ZelLibCodeName(Expected), E.Message) > 0,
          Format('%s: the message "%s" does not name the code', [Name, E.Message]));
      end
      else
        Check(False, Format('%s: %s instead of EZelLib: %s', [Name, E.ClassName, E.Message]));
  end;
  Check(CompareMem(@Data, @DataBefore, DataLength), Name + ': a refused call changed the data');
end;

procedure RefusedCalls;
var
  OldProtection: DWORD;
begin
  ReadOnlyPage := VirtualAlloc(nil, 4096, MEM_COMMIT or MEM_RESERVE, PAGE_READWRITE);
  Check(ReadOnlyPage <> nil, 'VirtualAlloc');
  Fill(ReadOnlyPage^, 16, 3);
  Check(VirtualProtect(ReadOnlyPage, 4096, PAGE_READONLY, OldProtection), 'VirtualProtect');

  ExpectCode('block size 5', BadBlockSize, ERR_BAD_BLOCK_SIZE);
  ExpectCode('block size 5 with length 0', BlockSizeBeforeLength, ERR_BAD_BLOCK_SIZE);
  ExpectCode('decrypt, key size 5', BadKeySize, ERR_BAD_KEY_SIZE);
  ExpectCode('encryptKeys, key size 7', BadKeySizeForNewKey, ERR_BAD_KEY_SIZE);
  ExpectCode('a 40-character key', KeyTooLong, ERR_KEY_TOO_LONG);
  ExpectCode('length 0', ZeroLength, ERR_BAD_LENGTH);
  ExpectCode('encryptKeys, 20 bytes', PartBlock, ERR_BAD_LENGTH);
  ExpectCode('decrypt, 40 bytes', CipherPartBlock, ERR_BAD_CIPHER_LENGTH);
  ExpectCode('no data', NoData, ERR_NOT_READABLE);
  ExpectCode('read-only data', ReadOnlyData, ERR_NOT_WRITABLE);
  ExpectCode('decrypt, no key', NoKey, ERR_FATAL);
  Check(ZelLibCodeName($12345678) = '$12345678',
    'another code''s name: ' + ZelLibCodeName($12345678));
end;

begin
  Passed := 0;
  Failed := 0;
  try
    Check(SizeOf(Pointer) = {$IFDEF WIN64} 8 {$ELSE} 4 {$ENDIF}, 'pointer size');
    RoundTrips;
    GeneratedKeys;
    RawCalls;
    RefusedCalls;
  except
    on E: Exception do
      Check(False, Format('unexpected %s: %s', [E.ClassName, E.Message]));
  end;
  WriteLn(Passed, ' passed, ', Failed, ' failed');
  if Failed > 0 then
    Halt(1);
end.
