Attribute VB_Name = "ZelLib"
' ZelLib.bas: ZelLib.dll for VB6 and VBA, in 32- and 64-bit Office.
' Import it into a project (File, Import File).
'
' The calls take each byte array by its address, VarPtr(data(0)), in VB6
' and in VBA alike. Never pass a String: VB converts it to the ANSI code
' page on its way out, so key bytes above &H7F and any zero byte would not
' arrive as they are. The calling rules are those of ZelLib.h:
' - Nb and Nk are the block and key size in 32-bit words: 4, 6 or 8. With
'   Nb = 4 the cipher is AES-CBC.
' - length is a whole number of 4 * Nb-byte blocks, and not 0. There is no
'   padding: the output has the input's length, in place.
' - iv is 4 * Nb bytes, written by zelEncrypt and zelEncryptKeys, read by
'   zelDecrypt.
' - key is the 4 * Nk key bytes and a zero byte after them, since the DLL
'   also reads it as a string: Dim key(0 To 32) As Byte holds any key.
'   zelEncryptKeys writes a fresh key into a zero-filled one.
' - Each call returns 1 or 0. After 0, Err.LastDllError is one of the codes
'   below: VB keeps it from the call, and ZelLibErrorName names it.
' - A 64-bit Office loads the x86-64 ZelLib.dll; a 32-bit Office and VB6
'   load the 32-bit one. ZelLibLoad loads the right one from a folder.
'
' Example:
'   Dim data(0 To 63) As Byte, iv(0 To 15) As Byte, key(0 To 32) As Byte
'   If zelEncryptKeys(VarPtr(data(0)), 4, 8, VarPtr(iv(0)), VarPtr(key(0)), 64) = 0 Then
'       MsgBox "encryptKeys failed: " & ZelLibErrorName(Err.LastDllError)
'   End If
Option Explicit

' Codes left in the thread's last-error slot, as ZelLib.h names them.
' Argument checks: one bit each in &H2440xxxx.
Public Const ERR_BAD_LENGTH As Long = &H24400001        ' length 0, or (encrypting) not whole blocks
Public Const ERR_BAD_BLOCK_SIZE As Long = &H24400002    ' Nb is not 4, 6 or 8
Public Const ERR_BAD_KEY_SIZE As Long = &H24400004      ' Nk is not 4, 6 or 8
Public Const ERR_KEY_TOO_LONG As Long = &H24400008      ' the key string has more than 32 characters
Public Const ERR_ENCRYPT_FAILED As Long = &H24400010    ' the cipher refused the buffer (not expected)
Public Const ERR_BAD_CIPHER_LENGTH As Long = &H24400020 ' decrypt: length not whole blocks
Public Const ERR_DECRYPT_FAILED As Long = &H24400040    ' the cipher refused the buffer (not expected)
' Buffer probes: &H2400xxxx.
Public Const ERR_NOT_READABLE As Long = &H24000001      ' iv (encrypting) or data cannot be read
Public Const ERR_NOT_WRITABLE As Long = &H24000010      ' iv (encrypting) or data cannot be written
' Failures caught while the call ran.
Public Const ERR_INVALID_PARAMETER As Long = &H24010000 ' a system service refused a parameter
Public Const ERR_FATAL As Long = &H24FFFFFF             ' out of memory, a fault (bad pointer), no randomness

#If VBA7 Then
' VBA 7 (Office 2010 and later): PtrSafe, and LongPtr for the addresses,
' which has 8 bytes in 64-bit Office.
Public Declare PtrSafe Function zelEncrypt Lib "ZelLib.dll" Alias "encrypt" ( _
    ByVal data As LongPtr, ByVal Nb As Long, ByVal Nk As Long, _
    ByVal iv As LongPtr, ByVal key As LongPtr, ByVal length As Long) As Long
Public Declare PtrSafe Function zelEncryptKeys Lib "ZelLib.dll" Alias "encryptKeys" ( _
    ByVal data As LongPtr, ByVal Nb As Long, ByVal Nk As Long, _
    ByVal iv As LongPtr, ByVal key As LongPtr, ByVal length As Long) As Long
Public Declare PtrSafe Function zelDecrypt Lib "ZelLib.dll" Alias "decrypt" ( _
    ByVal data As LongPtr, ByVal Nb As Long, ByVal Nk As Long, _
    ByVal iv As LongPtr, ByVal key As LongPtr, ByVal length As Long) As Long
Private Declare PtrSafe Function LoadLibraryW Lib "kernel32" (ByVal path As LongPtr) As LongPtr
#Else
' VB6 and VBA before version 7: 32-bit only, and an address is a Long.
Public Declare Function zelEncrypt Lib "ZelLib.dll" Alias "encrypt" ( _
    ByVal data As Long, ByVal Nb As Long, ByVal Nk As Long, _
    ByVal iv As Long, ByVal key As Long, ByVal length As Long) As Long
Public Declare Function zelEncryptKeys Lib "ZelLib.dll" Alias "encryptKeys" ( _
    ByVal data As Long, ByVal Nb As Long, ByVal Nk As Long, _
    ByVal iv As Long, ByVal key As Long, ByVal length As Long) As Long
Public Declare Function zelDecrypt Lib "ZelLib.dll" Alias "decrypt" ( _
    ByVal data As Long, ByVal Nb As Long, ByVal Nk As Long, _
    ByVal iv As Long, ByVal key As Long, ByVal length As Long) As Long
Private Declare Function LoadLibraryW Lib "kernel32" (ByVal path As Long) As Long
#End If

' The name of a code as ZelLib.h spells it: ZelLibErrorName(Err.LastDllError)
' after a call that returned 0. Any other value comes back in hexadecimal,
' as "&H" and its digits.
Public Function ZelLibErrorName(ByVal code As Long) As String
    Select Case code
    Case ERR_BAD_LENGTH: ZelLibErrorName = "ERR_BAD_LENGTH"
    Case ERR_BAD_BLOCK_SIZE: ZelLibErrorName = "ERR_BAD_BLOCK_SIZE"
    Case ERR_BAD_KEY_SIZE: ZelLibErrorName = "ERR_BAD_KEY_SIZE"
    Case ERR_KEY_TOO_LONG: ZelLibErrorName = "ERR_KEY_TOO_LONG"
    Case ERR_ENCRYPT_FAILED: ZelLibErrorName = "ERR_ENCRYPT_FAILED"
    Case ERR_BAD_CIPHER_LENGTH: ZelLibErrorName = "ERR_BAD_CIPHER_LENGTH"
    Case ERR_DECRYPT_FAILED: ZelLibErrorName = "ERR_DECRYPT_FAILED"
    Case ERR_NOT_READABLE: ZelLibErrorName = "ERR_NOT_READABLE"
    Case ERR_NOT_WRITABLE: ZelLibErrorName = "ERR_NOT_WRITABLE"
    Case ERR_INVALID_PARAMETER: ZelLibErrorName = "ERR_INVALID_PARAMETER"
    Case ERR_FATAL: ZelLibErrorName = "ERR_FATAL"
    Case Else: ZelLibErrorName = "&H" & Hex$(code)
    End Select
End Function

' Loads ZelLib.dll from folder\x64 in 64-bit Office and from folder\x86
' otherwise, before the first call: the calls above then use that module,
' since Windows hands a module already loaded to a later load of its name.
' Returns True when the DLL is loaded. In Excel, for example:
'   If Not ZelLibLoad(ThisWorkbook.Path) Then MsgBox "ZelLib.dll is not there"
Public Function ZelLibLoad(ByVal folder As String) As Boolean
    Dim path As String
#If Win64 Then
    path = folder & "\x64\ZelLib.dll"
#Else
    path = folder & "\x86\ZelLib.dll"
#End If
    ZelLibLoad = LoadLibraryW(StrPtr(path)) <> 0
End Function
