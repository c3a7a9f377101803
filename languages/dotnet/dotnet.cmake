# The managed wrapper ZelLib.Net.dll and its XML documentation, compiled by
# Mono's mcs in a native build: the assembly the NuGet package carries
# (tools/package takes it from the release build). It targets .NET
# Framework 4.5, the one profile mono has here. It references mscorlib
# alone (-noconfig), so that .NET Framework 4.5 and later, .NET Core and
# .NET 5 and later all load it. The same sources give the same bytes: mcs
# derives the module's identity from its contents.
find_program(ZELLIB_MCS mcs REQUIRED)
set(ZEL_DOTNET_DIR "${CMAKE_BINARY_DIR}/dotnet")
set(ZEL_DOTNET_SOURCES
    "${PROJECT_SOURCE_DIR}/languages/dotnet/Cipher.cs"
    "${PROJECT_SOURCE_DIR}/languages/dotnet/NativeCalls.cs"
    "${PROJECT_SOURCE_DIR}/languages/dotnet/ZelLibException.cs")
configure_file(languages/dotnet/AssemblyInfo.cs.in "${ZEL_DOTNET_DIR}/AssemblyInfo.cs" @ONLY)
configure_file(languages/dotnet/ZelLib.nuspec.in "${ZEL_DOTNET_DIR}/ZelLib.nuspec" @ONLY)
set(ZEL_DOTNET_ASSEMBLY "${ZEL_DOTNET_DIR}/ZelLib.Net.dll")
add_custom_command(OUTPUT "${ZEL_DOTNET_ASSEMBLY}" "${ZEL_DOTNET_DIR}/ZelLib.Net.xml"
                   COMMAND ${ZELLIB_MCS} -noconfig -target:library -unsafe -optimize+
                           -warnaserror+ -warn:4 -doc:ZelLib.Net.xml -out:ZelLib.Net.dll
                           AssemblyInfo.cs ${ZEL_DOTNET_SOURCES}
                   WORKING_DIRECTORY "${ZEL_DOTNET_DIR}"
                   DEPENDS ${ZEL_DOTNET_SOURCES} "${ZEL_DOTNET_DIR}/AssemblyInfo.cs"
                   COMMENT "Managed wrapper ZelLib.Net.dll (mcs)" VERBATIM)
add_custom_target(zellib_net ALL DEPENDS "${ZEL_DOTNET_ASSEMBLY}")
