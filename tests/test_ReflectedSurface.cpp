// The whole reflected surface of the SocketServer and SocketClient packages,
// row by row, against one table: every class, function (kind, flags,
// parameters in order with direction and type), native table, event property,
// event signature, enumeration with its values, and structure. Any change to
// what content can reach by name shows up as a changed row.
#include "reflection/Reflection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using FRows = std::vector<std::string>;

std::string Str(const FString& S)
{
    return S.ToUtf8();
}

std::string FunctionFlags(uint32 Flags)
{
    static const std::pair<uint32, const char*> Names[] = {
        {FUNC_Final, "final"},        {FUNC_Native, "native"},       {FUNC_Public, "public"},
        {FUNC_Static, "static"},      {FUNC_HasOutParms, "has-out"}, {FUNC_BlueprintCallable, "callable"},
        {FUNC_BlueprintPure, "pure"}, {FUNC_Delegate, "delegate"},   {FUNC_MulticastDelegate, "multicast"},
    };
    std::string Out;
    for (const auto& [Flag, Name] : Names)
        if (Flags & Flag)
        {
            Out += Out.empty() ? "" : " ";
            Out += Name;
            Flags &= ~Flag;
        }
    if (Flags)
        Out += " other:" + std::to_string(Flags);
    return Out;
}

std::string PropertyFlags(uint64 Flags)
{
    std::string Out;
    if (Flags & CPF_BlueprintAssignable)
        Out += "assignable";
    if (Flags & CPF_BlueprintCallable)
        Out += Out.empty() ? "callable" : " callable";
    if (Flags & ~uint64(CPF_BlueprintAssignable | CPF_BlueprintCallable))
        Out += " other:" + std::to_string(Flags);
    return Out;
}

std::string Parameters(const UFunction* F)
{
    static const char* Dirs[] = {"in", "const in", "const ref in", "out", "return"};
    std::string Out;
    for (const FParamInfo& P : F->GetParams())
    {
        Out += Out.empty() ? "" : "; ";
        Out += Str(P.Name) + " " + Str(P.Type.Describe()) + " " + Dirs[int(P.Dir)];
    }
    return Out;
}

FRows Surface(const char16_t* PackageName)
{
    FRows Rows;
    const UPackage* Package = FReflection::FindPackage(PackageName);
    if (!Package)
        return {"no package " + Str(PackageName)};
    Rows.push_back("package " + Str(Package->GetName()) + (Package->IsCompiledIn() ? " compiled-in" : ""));
    FRows Singletons;
    for (const UFunction* S : Package->GetSingletons())
        Singletons.push_back("singleton " + Str(S->GetOuterClass()->GetName()) + "." + Str(S->GetName()));
    std::sort(Singletons.begin(), Singletons.end());
    Rows.insert(Rows.end(), Singletons.begin(), Singletons.end());
    for (const UEnum* E : Package->GetEnums())
    {
        std::string Row = "enum " + Str(E->GetName()) + ":";
        for (int32 I = 0; I < E->NumEnums(); ++I)
        {
            Row += ' ';
            Row += Str(E->GetNameByIndex(I));
            Row += '=';
            Row += std::to_string(E->GetValueByIndex(I));
        }
        Rows.push_back(Row);
    }
    for (const UScriptStruct* S : Package->GetStructs())
        Rows.push_back("struct " + Str(S->GetName()) + " native " + Str(S->GetNativeName()));
    // Classes by name: their registration order follows the link order.
    std::vector<const UClass*> Classes(Package->GetClasses().begin(), Package->GetClasses().end());
    std::sort(Classes.begin(), Classes.end(),
              [](const UClass* A, const UClass* B) { return A->GetName().Str() < B->GetName().Str(); });
    for (const UClass* C : Classes)
    {
        const std::string Name = Str(C->GetName());
        Rows.push_back("class " + Name + " : " +
                       (C->GetSuperClass() ? Str(C->GetSuperClass()->GetName()) : "-"));
        for (const UFunction* F : C->GetFunctionList())
            Rows.push_back("function " + Name + "." + Str(F->GetName()) + " [" +
                           FunctionFlags(F->GetFlags()) + "] (" + Parameters(F) + ")" +
                           (F->GetOuterClass() == C ? "" : " outer " + Str(F->GetOuterClass()->GetName())));
        std::string Natives = "natives " + Name + ":";
        for (const UFunction* F : C->GetNativeFunctions())
        {
            Natives += ' ';
            Natives += Str(F->GetName());
        }
        Rows.push_back(Natives);
        for (const FDelegateProperty* P : C->GetDelegateProperties())
            Rows.push_back("event " + Name + "." + Str(P->Name) + " [" + PropertyFlags(P->PropertyFlags) +
                           "] " + (P->Signature ? Str(P->Signature->GetName()) : "-"));
    }
    return Rows;
}

// The contract. Structures have no reflected members (content sees them as
// opaque values and reads their fields through the break functions). After a
// deliberate change, ZV_PRINT_SURFACE=1 prints the rows as they now are.
const FRows Expected = {
    "package /Script/SocketServer compiled-in",
    "singleton DNSClientSocketServer.resolveDomainEventDelegate__DelegateSignature",
    "singleton EventBean.registeredEventDelegate__DelegateSignature",
    "singleton SocketServerBPLibrary.serverReceiveTCPFileDownloadEventDelegate__DelegateSignature",
    "singleton SocketServerBPLibrary.serverReceiveTCPFileDownloadProgressEventDelegate__DelegateSignature",
    "singleton SocketServerBPLibrary.serverReceiveTCPMessageEventDelegate__DelegateSignature",
    "singleton SocketServerBPLibrary.serverReceiveUDPMessageEventDelegate__DelegateSignature",
    "singleton SocketServerBPLibrary.serverSendTCPFileUploadEventDelegate__DelegateSignature",
    "singleton SocketServerBPLibrary.serverSendTCPFileUploadProgressEventDelegate__DelegateSignature",
    "singleton SocketServerBPLibrary.socketServerConnectionEventDelegate__DelegateSignature",
    "singleton SocketServerBPLibrary.socketServerUDPConnectionEventDelegate__DelegateSignature",
    "enum ESocketServerUDPSocketType: ESocketServerUDPSocketType::E_SSS_SERVER=0 "
    "ESocketServerUDPSocketType::E_SSS_CLIENT=1",
    "enum ESocketPlatformServer: ESocketPlatformServer::E_SSS_SYSTEM=0 "
    "ESocketPlatformServer::E_SSS_DEFAULT=1 ESocketPlatformServer::E_SSS_WINDOWS=2 "
    "ESocketPlatformServer::E_SSS_MAC=3 ESocketPlatformServer::E_SSS_IOS=4 "
    "ESocketPlatformServer::E_SSS_UNIX=5 ESocketPlatformServer::E_SSS_ANDROID=6 "
    "ESocketPlatformServer::E_SSS_PS4=7 ESocketPlatformServer::E_SSS_XBOXONE=8 "
    "ESocketPlatformServer::E_SSS_HTML5=9 ESocketPlatformServer::E_SSS_SWITCH=10",
    "enum EReceiveFilterServer: EReceiveFilterServer::E_SAB=0 EReceiveFilterServer::E_S=1 "
    "EReceiveFilterServer::E_B=2",
    "enum EServerSocketConnectionCheckPortType: EServerSocketConnectionCheckPortType::E_TCP=0 "
    "EServerSocketConnectionCheckPortType::E_UDP=1",
    "enum EServerSocketConnectionProtocol: EServerSocketConnectionProtocol::E_NotSet=0 "
    "EServerSocketConnectionProtocol::E_TCP=1 EServerSocketConnectionProtocol::E_UDP=2",
    "enum EServerSocketConnectionEventType: EServerSocketConnectionEventType::E_Server=0 "
    "EServerSocketConnectionEventType::E_Client=1",
    "enum EHTTPSocketServerFileDownloadResumeType: EHTTPSocketServerFileDownloadResumeType::E_OVERWRITE=0 "
    "EHTTPSocketServerFileDownloadResumeType::E_NOT_OVERWRITE=1 "
    "EHTTPSocketServerFileDownloadResumeType::E_RESUME=2",
    "enum EFileFunctionsSocketServerDirectoryType: EFileFunctionsSocketServerDirectoryType::E_gd=0 "
    "EFileFunctionsSocketServerDirectoryType::E_ad=1",
    "struct SocketServerUploadFileInfo native FSocketServerUploadFileInfo",
    "struct SocketServerDownloadFileInfo native FSocketServerDownloadFileInfo",
    "struct ClientSocketSession native FClientSocketSession",
    "class DNSClientSocketServer : Object",
    "function DNSClientSocketServer.resolveDomainEventDelegate [final native public] (IP FString const in)",
    "function DNSClientSocketServer.resolveDomainEventDelegate__DelegateSignature [public delegate "
    "multicast] (IP FString in)",
    "natives DNSClientSocketServer: resolveDomainEventDelegate",
    "event DNSClientSocketServer.onresolveDomainEventDelegate [assignable] "
    "resolveDomainEventDelegate__DelegateSignature",
    "class EventBean : Object",
    "function EventBean.registeredEventDelegate [final native public has-out] (message FString const in; "
    "byteArray TArray<uint8> const ref in)",
    "function EventBean.registeredEventDelegate__DelegateSignature [public has-out delegate multicast] "
    "(message FString in; byteArray TArray<uint8> const ref in)",
    "natives EventBean: registeredEventDelegate",
    "event EventBean.onregisteredEventDelegate [assignable] registeredEventDelegate__DelegateSignature",
    "class FileFunctionsSocketServer : Object",
    "function FileFunctionsSocketServer.addBytesToFile [final native public static has-out callable] "
    "(directoryType EFileFunctionsSocketServerDirectoryType in; filePath FString in; bytes TArray<uint8> in; "
    "success bool out)",
    "function FileFunctionsSocketServer.base64StringToBytes [final native public static has-out callable] "
    "(directoryType EFileFunctionsSocketServerDirectoryType in; base64String FString in; success bool out; "
    "ReturnValue TArray<uint8> return)",
    "function FileFunctionsSocketServer.bytesToBase64String [final native public static has-out callable] "
    "(bytes TArray<uint8> in; base64String FString out)",
    "function FileFunctionsSocketServer.createDirectory [final native public static callable] (directoryType "
    "EFileFunctionsSocketServerDirectoryType in; path FString in; ReturnValue bool return)",
    "function FileFunctionsSocketServer.deleteDirectory [final native public static callable] (directoryType "
    "EFileFunctionsSocketServerDirectoryType in; filePath FString in; ReturnValue bool return)",
    "function FileFunctionsSocketServer.deleteFile [final native public static callable] (directoryType "
    "EFileFunctionsSocketServerDirectoryType in; filePath FString in; ReturnValue bool return)",
    "function FileFunctionsSocketServer.directoryExists [final native public static callable] (directoryType "
    "EFileFunctionsSocketServerDirectoryType in; path FString in; ReturnValue bool return)",
    "function FileFunctionsSocketServer.fileExists [final native public static callable] (directoryType "
    "EFileFunctionsSocketServerDirectoryType in; filePath FString in; ReturnValue bool return)",
    "function FileFunctionsSocketServer.fileSize [final native public static callable] (directoryType "
    "EFileFunctionsSocketServerDirectoryType in; filePath FString in; ReturnValue int64 return)",
    "function FileFunctionsSocketServer.fileToBase64String [final native public static has-out callable] "
    "(directoryType EFileFunctionsSocketServerDirectoryType in; filePath FString in; success bool out; "
    "base64String FString out; fileName FString out)",
    "function FileFunctionsSocketServer.getAccessTimeStamp [final native public static callable] "
    "(directoryType EFileFunctionsSocketServerDirectoryType in; filePath FString in; ReturnValue DateTime "
    "return)",
    "function FileFunctionsSocketServer.getFilenameOnDisk [final native public static callable] "
    "(directoryType EFileFunctionsSocketServerDirectoryType in; filePath FString in; ReturnValue FString "
    "return)",
    "function FileFunctionsSocketServer.getMD5FromFile [final native public static has-out callable] "
    "(directoryType EFileFunctionsSocketServerDirectoryType in; filePath FString in; success bool out; MD5 "
    "FString out)",
    "function FileFunctionsSocketServer.getTimeStamp [final native public static callable] (directoryType "
    "EFileFunctionsSocketServerDirectoryType in; filePath FString in; ReturnValue DateTime return)",
    "function FileFunctionsSocketServer.isReadOnly [final native public static callable] (directoryType "
    "EFileFunctionsSocketServerDirectoryType in; filePath FString in; ReturnValue bool return)",
    "function FileFunctionsSocketServer.moveFile [final native public static callable] (directoryTypeTo "
    "EFileFunctionsSocketServerDirectoryType in; filePathTo FString in; directoryTypeFrom "
    "EFileFunctionsSocketServerDirectoryType in; filePathFrom FString in; ReturnValue bool return)",
    "function FileFunctionsSocketServer.readBytesFromFile [final native public static has-out callable] "
    "(directoryType EFileFunctionsSocketServerDirectoryType in; filePath FString in; success bool out; "
    "ReturnValue TArray<uint8> return)",
    "function FileFunctionsSocketServer.readStringFromFile [final native public static has-out callable] "
    "(directoryType EFileFunctionsSocketServerDirectoryType in; filePath FString in; success bool out; data "
    "FString out)",
    "function FileFunctionsSocketServer.setReadOnly [final native public static callable] (directoryType "
    "EFileFunctionsSocketServerDirectoryType in; filePath FString in; bNewReadOnlyValue bool in; ReturnValue "
    "bool return)",
    "function FileFunctionsSocketServer.setTimeStamp [final native public static callable] (directoryType "
    "EFileFunctionsSocketServerDirectoryType in; filePath FString in; DateTime DateTime in)",
    "function FileFunctionsSocketServer.writeBytesToFile [final native public static has-out callable] "
    "(directoryType EFileFunctionsSocketServerDirectoryType in; filePath FString in; bytes TArray<uint8> in; "
    "success bool out)",
    "function FileFunctionsSocketServer.writeStringToFile [final native public static has-out callable] "
    "(directoryType EFileFunctionsSocketServerDirectoryType in; data FString in; filePath FString in; "
    "success bool out)",
    "natives FileFunctionsSocketServer: addBytesToFile base64StringToBytes bytesToBase64String "
    "createDirectory deleteDirectory deleteFile directoryExists fileExists fileSize fileToBase64String "
    "getAccessTimeStamp getFilenameOnDisk getMD5FromFile getTimeStamp isReadOnly moveFile readBytesFromFile "
    "readStringFromFile setReadOnly setTimeStamp writeBytesToFile writeStringToFile",
    "class SocketServerBPLibrary : Object",
    "function SocketServerBPLibrary.activateTCPMessageWrappingOnServerPlugin [final native public callable] "
    "(header FString in; footer FString in)",
    "function SocketServerBPLibrary.breakDownloadFileInfo [final native public static has-out callable] "
    "(fileDownloadInfo SocketServerDownloadFileInfo in; size float out; megaBytesLeft float out; "
    "megaBytesReceived float out; percentDownload float out; megaBit float out; fileName FString out; "
    "serverID FString out)",
    "function SocketServerBPLibrary.breakUploadFileInfo [final native public static has-out callable] "
    "(fileUploadInfo SocketServerUploadFileInfo in; size float out; megaBytesLeft float out; megaBytesSend "
    "float out; percentUpload float out; megaBit float out; fileName FString out; serverID FString out)",
    "function SocketServerBPLibrary.changeSocketPlatform [final native public static callable] (platform "
    "ESocketPlatformServer in)",
    "function SocketServerBPLibrary.checkPort [final native public callable] (type "
    "EServerSocketConnectionCheckPortType in; ip FString in; port int32 in; ReturnValue bool return)",
    "function SocketServerBPLibrary.deactivateTCPMessageWrappingOnServerPlugin [final native public "
    "callable] ()",
    "function SocketServerBPLibrary.generateUniqueID [final native public static callable] (ReturnValue "
    "FString return)",
    "function SocketServerBPLibrary.getRandomPort [final native public callable] (type "
    "EServerSocketConnectionCheckPortType in; ip FString in; ReturnValue int32 return)",
    "function SocketServerBPLibrary.getSocketServerTarget [final native public static callable pure] "
    "(ReturnValue USocketServerBPLibrary* return)",
    "function SocketServerBPLibrary.registerClientEvent [final native public has-out callable] (sessionID "
    "FString in; event UEventBean* out)",
    "function SocketServerBPLibrary.removeSessionAndCloseConnection [final native public callable] "
    "(sessionId FString in; optionalServerID FString in)",
    "function SocketServerBPLibrary.resolveDomain [final native public callable] (domain FString in; "
    "useDNSCache bool in; dnsIP FString in; ReturnValue UDNSClientSocketServer* return)",
    "function SocketServerBPLibrary.serverPluginGetSocketSessionIds [final native public has-out callable] "
    "(optionalServerID FString const in; sessionIDs TArray<FString> out)",
    "function SocketServerBPLibrary.serverPluginGetSocketSessionInfo [final native public has-out callable] "
    "(sessionID FString const in; sessionFound bool out; IP FString out; port int32 out; connectionProtocol "
    "EServerSocketConnectionProtocol out; serverID FString out)",
    "function SocketServerBPLibrary.serverPluginGetSocketSessionInfoByServerID [final native public has-out "
    "callable] (serverID FString const in; sessionID FString const in; sessionFound bool out; IP FString "
    "out; port int32 out; connectionProtocol EServerSocketConnectionProtocol out)",
    "function SocketServerBPLibrary.serverReceiveTCPFileDownloadEventDelegate__DelegateSignature [public "
    "delegate multicast] (statusCode int32 in; statusMessage FString in; sessionID FString in; serverID "
    "FString in; fullPath FString in)",
    "function SocketServerBPLibrary.serverReceiveTCPFileDownloadProgressEventDelegate__DelegateSignature "
    "[public delegate multicast] (fileDownloadInfo SocketServerDownloadFileInfo in)",
    "function SocketServerBPLibrary.serverReceiveTCPMessageEventDelegate [final native public has-out] "
    "(sessionID FString const in; message FString const in; byteArray TArray<uint8> const ref in; serverID "
    "FString const in)",
    "function SocketServerBPLibrary.serverReceiveTCPMessageEventDelegate__DelegateSignature [public has-out "
    "delegate multicast] (sessionID FString in; message FString in; byteArray TArray<uint8> const ref in; "
    "serverID FString in)",
    "function SocketServerBPLibrary.serverReceiveUDPMessageEventDelegate [final native public has-out] "
    "(sessionID FString const in; message FString const in; byteArray TArray<uint8> const ref in; serverID "
    "FString const in)",
    "function SocketServerBPLibrary.serverReceiveUDPMessageEventDelegate__DelegateSignature [public has-out "
    "delegate multicast] (sessionID FString in; message FString in; byteArray TArray<uint8> const ref in; "
    "serverID FString in)",
    "function SocketServerBPLibrary.serverSendTCPFileUploadEventDelegate__DelegateSignature [public delegate "
    "multicast] (statusCode int32 in; statusMessage FString in; sessionID FString in; serverID FString in; "
    "fullPath FString in)",
    "function SocketServerBPLibrary.serverSendTCPFileUploadProgressEventDelegate__DelegateSignature [public "
    "delegate multicast] (fileUploadInfo SocketServerUploadFileInfo in)",
    "function SocketServerBPLibrary.socketServerConnectionEventDelegate [final native public] (type "
    "EServerSocketConnectionEventType const in; success bool const in; message FString const in; sessionID "
    "FString const in; serverID FString const in)",
    "function SocketServerBPLibrary.socketServerConnectionEventDelegate__DelegateSignature [public delegate "
    "multicast] (type EServerSocketConnectionEventType in; success bool in; message FString in; sessionID "
    "FString in; serverID FString in)",
    "function SocketServerBPLibrary.socketServerSendTCPMessage [final native public callable] "
    "(clientSessionIDs TArray<FString> in; message FString in; byteArray TArray<uint8> in; addLineBreak bool "
    "in; optionalServerID FString in)",
    "function SocketServerBPLibrary.socketServerSendTCPMessageToClient [final native public callable] "
    "(clientSessionID FString in; message FString in; byteArray TArray<uint8> in; addLineBreak bool in; "
    "optionalServerID FString in)",
    "function SocketServerBPLibrary.socketServerSendUDPMessage [final native public callable] "
    "(clientSessionIDs TArray<FString> in; message FString in; byteArray TArray<uint8> in; addLineBreak bool "
    "in; asynchronous bool in; socketType ESocketServerUDPSocketType in; optionalServerID FString in)",
    "function SocketServerBPLibrary.socketServerSendUDPMessageTo [final native public callable] (ip FString "
    "in; port int32 in; message FString in; byteArray TArray<uint8> in; addLineBreak bool in; asynchronous "
    "bool in; optionalServerID FString in)",
    "function SocketServerBPLibrary.socketServerSendUDPMessageToClient [final native public callable] "
    "(clientSessionID FString in; message FString in; byteArray TArray<uint8> in; addLineBreak bool in; "
    "asynchronous bool in; socketType ESocketServerUDPSocketType in; optionalServerID FString in)",
    "function SocketServerBPLibrary.socketServerUDPConnectionEventDelegate [final native public] (success "
    "bool const in; message FString const in; serverID FString const in)",
    "function SocketServerBPLibrary.socketServerUDPConnectionEventDelegate__DelegateSignature [public "
    "delegate multicast] (success bool in; message FString in; serverID FString in)",
    "function SocketServerBPLibrary.startTCPServer [final native public has-out callable] (serverID FString "
    "out; IP FString in; port int32 in; receiveFilter EReceiveFilterServer in; customServerID FString in)",
    "function SocketServerBPLibrary.startUDPServer [final native public has-out callable] (serverID FString "
    "out; IP FString in; port int32 in; multicast bool in; receiveFilter EReceiveFilterServer in; "
    "customServerID FString in; maxPacketSize int32 in)",
    "function SocketServerBPLibrary.stopAllTCPServers [final native public callable] ()",
    "function SocketServerBPLibrary.stopAllUDPServers [final native public callable] ()",
    "function SocketServerBPLibrary.stopTCPServer [final native public callable] (optionalServerID FString "
    "in)",
    "function SocketServerBPLibrary.stopUDPServer [final native public callable] (optionalServerID FString "
    "in)",
    "function SocketServerBPLibrary.unregisterClientEvent [final native public callable] (sessionID FString "
    "in)",
    "natives SocketServerBPLibrary: activateTCPMessageWrappingOnServerPlugin breakDownloadFileInfo "
    "breakUploadFileInfo changeSocketPlatform checkPort deactivateTCPMessageWrappingOnServerPlugin "
    "generateUniqueID getRandomPort getSocketServerTarget registerClientEvent "
    "removeSessionAndCloseConnection resolveDomain serverPluginGetSocketSessionIds "
    "serverPluginGetSocketSessionInfo serverPluginGetSocketSessionInfoByServerID "
    "serverReceiveTCPMessageEventDelegate serverReceiveUDPMessageEventDelegate "
    "socketServerConnectionEventDelegate socketServerSendTCPMessage socketServerSendTCPMessageToClient "
    "socketServerSendUDPMessage socketServerSendUDPMessageTo socketServerSendUDPMessageToClient "
    "socketServerUDPConnectionEventDelegate startTCPServer startUDPServer stopAllTCPServers "
    "stopAllUDPServers stopTCPServer stopUDPServer unregisterClientEvent",
    "event SocketServerBPLibrary.onsocketServerConnectionEventDelegate [assignable] "
    "socketServerConnectionEventDelegate__DelegateSignature",
    "event SocketServerBPLibrary.onserverReceiveTCPMessageEventDelegate [assignable] "
    "serverReceiveTCPMessageEventDelegate__DelegateSignature",
    "event SocketServerBPLibrary.onsocketServerUDPConnectionEventDelegate [assignable] "
    "socketServerUDPConnectionEventDelegate__DelegateSignature",
    "event SocketServerBPLibrary.onserverReceiveUDPMessageEventDelegate [assignable] "
    "serverReceiveUDPMessageEventDelegate__DelegateSignature",
    "class SocketServerPluginTCPServer : Object",
    "natives SocketServerPluginTCPServer:",
    "class SocketServerPluginUDPServer : Object",
    "natives SocketServerPluginUDPServer:",
    "package /Script/SocketClient compiled-in",
    "class SocketClientBPLibrary : BlueprintFunctionLibrary",
    "function SocketClientBPLibrary.CloseConnection [final native public static callable] (Connection "
    "USocketClientSocket* in; ReturnValue bool return)",
    "function SocketClientBPLibrary.Connect [final native public static has-out callable] (Host FString in; "
    "port int32 in; success bool out; ReturnValue USocketClientSocket* return)",
    "function SocketClientBPLibrary.GetMessage [final native public static has-out callable] (Connection "
    "USocketClientSocket* in; Message FString out; ReturnValue bool return)",
    "function SocketClientBPLibrary.HasPendingData [final native public static callable pure] (Connection "
    "USocketClientSocket* in; ReturnValue bool return)",
    "function SocketClientBPLibrary.SendMessage [final native public static callable] (Connection "
    "USocketClientSocket* in; Message FString in; ReturnValue bool return)",
    "natives SocketClientBPLibrary: CloseConnection Connect GetMessage HasPendingData SendMessage",
    "class SocketClientSocket : Object",
    "natives SocketClientSocket:",
};
} // namespace

TEST(ReflectedSurface, BothPackagesMatchTheContractTable)
{
    FRows Rows = Surface(u"/Script/SocketServer");
    const FRows Client = Surface(u"/Script/SocketClient");
    Rows.insert(Rows.end(), Client.begin(), Client.end());
    if (std::getenv("ZV_PRINT_SURFACE"))
        for (const std::string& R : Rows)
            std::printf("    \"%s\",\n", R.c_str());
    // Row by row, so that a failure names the row that changed.
    const size_t Common = std::min(Rows.size(), Expected.size());
    for (size_t I = 0; I < Common; ++I)
        EXPECT_EQ(Rows[I], Expected[I]) << "row " << I;
    for (size_t I = Common; I < Rows.size(); ++I)
        ADD_FAILURE() << "unexpected row: " << Rows[I];
    for (size_t I = Common; I < Expected.size(); ++I)
        ADD_FAILURE() << "missing row: " << Expected[I];
}
