// The reflected surface of the socket server as content finds it by name.
#include "facade/FacadeTestUtil.h"

#include <set>

using namespace FacadeTest;

namespace
{
// Checks what content finds by name in the reflected socket server package: functions, parameters,
// flags, enumerators, classes, structures and events. Nothing is posted and no server is started;
// the tests walk the reflection data and compare it with tables written out in full, so a renamed
// parameter or a reordered enum fails here. Small helpers look up the package and its functions
// and turn a parameter list into text that can be compared and printed. Where a function list is
// also counted, the number follows from the tables, which have to be changed together.
UPackage* Package()
{
    return FReflection::FindPackage(u"/Script/SocketServer");
}

UFunction* Fn(const char16_t* Name)
{
    // An unknown name is recorded as a failure that does not end the test, and null is returned. A
    // loop over a table can then test the result and carry on with its next row.
    UFunction* F = FacadeClass()->FindFunctionByName(Name);
    if (!F)
        ADD_FAILURE() << "no function " << FString(Name).ToUtf8();
    return F;
}

// "dir name type" for each parameter, e.g. "out serverID FString".
std::vector<std::string> Params(const UFunction* F)
{
    // Indexed by the numeric value of the parameter's direction, so the order of these words has
    // to match the order of the EParamDir enumerators.
    static const char* Dirs[] = {"in", "const", "constref", "out", "return"};
    std::vector<std::string> Out;
    // Parameters stay in declared order and the return value is listed like the others, so
    // comparing two lists checks count, order, direction, name and type in one step.
    for (const FParamInfo& P : F->GetParams())
        Out.push_back(std::string(Dirs[int(P.Dir)]) + " " + P.Name.ToUtf8() + " " +
                      P.Type.Describe().ToUtf8());
    return Out;
}

using FList = std::vector<std::string>;

TEST(FacadeReflection, FunctionListHoldsTheFunctionsAndSignaturesSortedByName)
{
    // Sorted by character code, where a name comes before any longer name that starts with it. A
    // handler is therefore directly followed by its signature, as with
    // serverReceiveTCPMessageEventDelegate.
    const FList Expected = {
        "activateTCPMessageWrappingOnServerPlugin",
        "breakDownloadFileInfo",
        "breakUploadFileInfo",
        "changeSocketPlatform",
        "checkPort",
        "deactivateTCPMessageWrappingOnServerPlugin",
        "generateUniqueID",
        "getRandomPort",
        "getSocketServerTarget",
        "registerClientEvent",
        "removeSessionAndCloseConnection",
        "resolveDomain",
        "serverPluginGetSocketSessionIds",
        "serverPluginGetSocketSessionInfo",
        "serverPluginGetSocketSessionInfoByServerID",
        "serverReceiveTCPFileDownloadEventDelegate__DelegateSignature",
        "serverReceiveTCPFileDownloadProgressEventDelegate__DelegateSignature",
        "serverReceiveTCPMessageEventDelegate",
        "serverReceiveTCPMessageEventDelegate__DelegateSignature",
        "serverReceiveUDPMessageEventDelegate",
        "serverReceiveUDPMessageEventDelegate__DelegateSignature",
        "serverSendTCPFileUploadEventDelegate__DelegateSignature",
        "serverSendTCPFileUploadProgressEventDelegate__DelegateSignature",
        "socketServerConnectionEventDelegate",
        "socketServerConnectionEventDelegate__DelegateSignature",
        "socketServerSendTCPMessage",
        "socketServerSendTCPMessageToClient",
        "socketServerSendUDPMessage",
        "socketServerSendUDPMessageTo",
        "socketServerSendUDPMessageToClient",
        "socketServerUDPConnectionEventDelegate",
        "socketServerUDPConnectionEventDelegate__DelegateSignature",
        "startTCPServer",
        "startUDPServer",
        "stopAllTCPServers",
        "stopAllUDPServers",
        "stopTCPServer",
        "stopUDPServer",
        "unregisterClientEvent",
    };
    FList List, Native, ExpectedNative;
    // This list includes the event signatures along with the callable functions. The outer class
    // is checked for each one, so an entry that belongs to another class does not pass by its name
    // alone.
    for (const UFunction* F : FacadeClass()->GetFunctionList())
    {
        List.push_back(F->GetName().ToUtf8());
        EXPECT_EQ(F->GetOuterClass(), FacadeClass());
    }
    for (const UFunction* F : FacadeClass()->GetNativeFunctions())
        Native.push_back(F->GetName().ToUtf8());
    // The native list is derived from the full one by leaving out the names that contain the
    // signature suffix, so a new function needs to be added in one place only.
    for (const std::string& Name : Expected)
        if (Name.find("__DelegateSignature") == std::string::npos)
            ExpectedNative.push_back(Name);
    EXPECT_EQ(List, Expected);
    // 39 names less 8 signatures leaves 31. The fixed number guards the table itself: a name added
    // or dropped there without thought shows up here as well.
    EXPECT_EQ(ExpectedNative.size(), 31u);
    EXPECT_EQ(Native, ExpectedNative);
}

TEST(FacadeReflection, ParametersHaveTheirNamesDirectionsAndTypes)
{
    // Names are compared exactly, including odd spellings that content relies on:
    // removeSessionAndCloseConnection takes sessionId, while serverPluginGetSocketSessionInfo
    // takes sessionID. The table covers a selection, so stopTCPServer, for one, is checked by its
    // name alone in the test above.
    const struct
    {
        const char16_t* Function;
        // Types are written as Describe gives them: classes with their prefix and a star, as in
        // UEventBean*, but structures without a prefix, as in SocketServerDownloadFileInfo.
        FList Expected;
    } Cases[] = {
        {u"startTCPServer",
         {"out serverID FString", "in IP FString", "in port int32", "in receiveFilter EReceiveFilterServer",
          "in customServerID FString"}},
        {u"startUDPServer",
         {"out serverID FString", "in IP FString", "in port int32", "in multicast bool",
          "in receiveFilter EReceiveFilterServer", "in customServerID FString", "in maxPacketSize int32"}},
        {u"checkPort",
         {"in type EServerSocketConnectionCheckPortType", "in ip FString", "in port int32",
          "return ReturnValue bool"}},
        {u"getRandomPort",
         {"in type EServerSocketConnectionCheckPortType", "in ip FString", "return ReturnValue int32"}},
        {u"changeSocketPlatform", {"in platform ESocketPlatformServer"}},
        {u"getSocketServerTarget", {"return ReturnValue USocketServerBPLibrary*"}},
        {u"generateUniqueID", {"return ReturnValue FString"}},
        {u"registerClientEvent", {"in sessionID FString", "out event UEventBean*"}},
        {u"unregisterClientEvent", {"in sessionID FString"}},
        {u"activateTCPMessageWrappingOnServerPlugin", {"in header FString", "in footer FString"}},
        {u"deactivateTCPMessageWrappingOnServerPlugin", {}},
        {u"removeSessionAndCloseConnection", {"in sessionId FString", "in optionalServerID FString"}},
        {u"resolveDomain",
         {"in domain FString", "in useDNSCache bool", "in dnsIP FString",
          "return ReturnValue UDNSClientSocketServer*"}},
        {u"serverPluginGetSocketSessionIds",
         {"const optionalServerID FString", "out sessionIDs TArray<FString>"}},
        {u"serverPluginGetSocketSessionInfo",
         {"const sessionID FString", "out sessionFound bool", "out IP FString", "out port int32",
          "out connectionProtocol EServerSocketConnectionProtocol", "out serverID FString"}},
        {u"socketServerSendUDPMessage",
         {"in clientSessionIDs TArray<FString>", "in message FString", "in byteArray TArray<uint8>",
          "in addLineBreak bool", "in asynchronous bool", "in socketType ESocketServerUDPSocketType",
          "in optionalServerID FString"}},
        {u"socketServerSendUDPMessageTo",
         {"in ip FString", "in port int32", "in message FString", "in byteArray TArray<uint8>",
          "in addLineBreak bool", "in asynchronous bool", "in optionalServerID FString"}},
        {u"breakDownloadFileInfo",
         {"in fileDownloadInfo SocketServerDownloadFileInfo", "out size float", "out megaBytesLeft float",
          "out megaBytesReceived float", "out percentDownload float", "out megaBit float",
          "out fileName FString", "out serverID FString"}},
        {u"breakUploadFileInfo",
         {"in fileUploadInfo SocketServerUploadFileInfo", "out size float", "out megaBytesLeft float",
          "out megaBytesSend float", "out percentUpload float", "out megaBit float", "out fileName FString",
          "out serverID FString"}},
        {u"socketServerConnectionEventDelegate",
         {"const type EServerSocketConnectionEventType", "const success bool", "const message FString",
          "const sessionID FString", "const serverID FString"}},
        {u"serverReceiveTCPMessageEventDelegate",
         {"const sessionID FString", "const message FString", "constref byteArray TArray<uint8>",
          "const serverID FString"}},
        {u"socketServerUDPConnectionEventDelegate",
         {"const success bool", "const message FString", "const serverID FString"}},
        // Event signatures.
        {u"socketServerConnectionEventDelegate__DelegateSignature",
         {"in type EServerSocketConnectionEventType", "in success bool", "in message FString",
          "in sessionID FString", "in serverID FString"}},
        {u"serverReceiveUDPMessageEventDelegate__DelegateSignature",
         {"in sessionID FString", "in message FString", "constref byteArray TArray<uint8>",
          "in serverID FString"}},
        {u"serverReceiveTCPFileDownloadEventDelegate__DelegateSignature",
         {"in statusCode int32", "in statusMessage FString", "in sessionID FString", "in serverID FString",
          "in fullPath FString"}},
        {u"serverSendTCPFileUploadProgressEventDelegate__DelegateSignature",
         {"in fileUploadInfo SocketServerUploadFileInfo"}},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(FString(Case.Function).ToUtf8());
        // A missing function has already been reported by Fn, so the row is passed over and the
        // rest of the table is still checked.
        if (const UFunction* F = Fn(Case.Function))
        {
            EXPECT_EQ(Params(F), Case.Expected);
        }
    }
    const UFunction* Bean = UEventBean::StaticClass()->FindFunctionByName(u"registeredEventDelegate");
    ASSERT_NE(Bean, nullptr);
    // The bean's handler and its signature differ in a single word: message is const in the
    // handler and in for the signature. The facade's handlers and signatures differ in the same
    // way, so the two lists cannot be swapped.
    EXPECT_EQ(Params(Bean), (FList{"const message FString", "constref byteArray TArray<uint8>"}));
    const UFunction* BeanSig =
        UEventBean::StaticClass()->FindFunctionByName(u"registeredEventDelegate__DelegateSignature");
    ASSERT_NE(BeanSig, nullptr);
    EXPECT_EQ(Params(BeanSig), (FList{"in message FString", "constref byteArray TArray<uint8>"}));
}

TEST(FacadeReflection, FunctionKindsAndFlags)
{
    // The functions that content calls without a facade object. Each flag below is compared with
    // membership in a set, so a listed function without the flag fails, and so does an unlisted
    // one that has it.
    const std::set<std::string> Static = {"breakDownloadFileInfo", "breakUploadFileInfo",
                                          "changeSocketPlatform", "generateUniqueID",
                                          "getSocketServerTarget"};
    const std::set<std::string> EventFunctions = {
        "serverReceiveTCPMessageEventDelegate", "serverReceiveUDPMessageEventDelegate",
        "socketServerConnectionEventDelegate", "socketServerUDPConnectionEventDelegate"};
    int Callable = 0;
    for (const UFunction* F : FacadeClass()->GetNativeFunctions())
    {
        const std::string Name = F->GetName().ToUtf8();
        SCOPED_TRACE(Name);
        EXPECT_TRUE(F->HasAnyFunctionFlags(FUNC_Native) && F->HasAnyFunctionFlags(FUNC_Final) &&
                    F->HasAnyFunctionFlags(FUNC_Public));
        EXPECT_EQ(F->HasAnyFunctionFlags(FUNC_Static), Static.count(Name) == 1);
        // getSocketServerTarget is the single pure function. It is also callable, since it is not
        // among the event handlers that the next check leaves out.
        EXPECT_EQ(F->HasAnyFunctionFlags(FUNC_BlueprintPure), Name == "getSocketServerTarget");
        EXPECT_EQ(F->HasAnyFunctionFlags(FUNC_BlueprintCallable), EventFunctions.count(Name) == 0);
        EXPECT_FALSE(F->IsSignature());
        // Works out from the parameters whether the flag for out parameters is due. Plain outputs
        // and const references count, a return value does not.
        bool bOutOrRef = false;
        for (const FParamInfo& P : F->GetParams())
            bOutOrRef |= P.Dir == EParamDir::Out || P.Dir == EParamDir::ConstRefIn;
        EXPECT_EQ(F->HasAnyFunctionFlags(FUNC_HasOutParms), bOutOrRef);
        Callable += F->HasAnyFunctionFlags(FUNC_BlueprintCallable);
    }
    // 31 native functions less the 4 event handlers leaves 27 that content can call.
    EXPECT_EQ(Callable, 27);
    // The two edge cases of the rule above, by name: generateUniqueID has nothing but a return
    // value and lacks the flag, while the message handler has it just because byteArray is a const
    // reference.
    EXPECT_FALSE(Fn(u"generateUniqueID")->HasAnyFunctionFlags(FUNC_HasOutParms));
    EXPECT_TRUE(Fn(u"serverReceiveTCPMessageEventDelegate")->HasAnyFunctionFlags(FUNC_HasOutParms));

    const UFunction* Bean = UEventBean::StaticClass()->FindFunctionByName(u"registeredEventDelegate");
    ASSERT_NE(Bean, nullptr);
    // Neither flag may be set: the mask holds both, and a single one of them would make the test
    // true.
    EXPECT_FALSE(Bean->HasAnyFunctionFlags(FUNC_BlueprintCallable | FUNC_Static));

    // A static function needs no target; an instance one does.
    EXPECT_NO_THROW(ZvTest::FCall(FacadeClass(), u"generateUniqueID").Invoke());
    // The class stands in for the target here. That is enough for the static function above, but a
    // function that needs an instance has to be refused with an exception.
    EXPECT_ANY_THROW(ZvTest::FCall(FacadeClass(), u"deactivateTCPMessageWrappingOnServerPlugin").Invoke());
}

TEST(FacadeReflection, EnumeratorsAndTheirValues)
{
    const struct
    {
        const char16_t* Enum;
        // Name and value are both listed, so inserting an enumerator in the middle, which would
        // shift the values after it, fails even if every name is still there.
        std::vector<std::pair<std::string, int64>> Entries;
    } Cases[] = {
        {u"ESocketServerUDPSocketType", {{"E_SSS_SERVER", 0}, {"E_SSS_CLIENT", 1}}},
        {u"ESocketPlatformServer",
         {{"E_SSS_SYSTEM", 0},
          {"E_SSS_DEFAULT", 1},
          {"E_SSS_WINDOWS", 2},
          {"E_SSS_MAC", 3},
          {"E_SSS_IOS", 4},
          {"E_SSS_UNIX", 5},
          {"E_SSS_ANDROID", 6},
          {"E_SSS_PS4", 7},
          {"E_SSS_XBOXONE", 8},
          {"E_SSS_HTML5", 9},
          {"E_SSS_SWITCH", 10}}},
        {u"EReceiveFilterServer", {{"E_SAB", 0}, {"E_S", 1}, {"E_B", 2}}},
        {u"EServerSocketConnectionCheckPortType", {{"E_TCP", 0}, {"E_UDP", 1}}},
        {u"EServerSocketConnectionProtocol", {{"E_NotSet", 0}, {"E_TCP", 1}, {"E_UDP", 2}}},
        {u"EServerSocketConnectionEventType", {{"E_Server", 0}, {"E_Client", 1}}},
        {u"EHTTPSocketServerFileDownloadResumeType",
         {{"E_OVERWRITE", 0}, {"E_NOT_OVERWRITE", 1}, {"E_RESUME", 2}}},
        {u"EFileFunctionsSocketServerDirectoryType", {{"E_gd", 0}, {"E_ad", 1}}},
    };
    ASSERT_NE(Package(), nullptr);
    FList Order, ExpectedOrder;
    // Collects the enums in the order the package lists them. The table is written in that same
    // order, which the comparison after the loop checks, so its rows cannot be rearranged freely.
    for (const UEnum* E : Package()->GetEnums())
        Order.push_back(E->GetName().ToUtf8());
    for (const auto& Case : Cases)
    {
        const std::string Name = FString(Case.Enum).ToUtf8();
        ExpectedOrder.push_back(Name);
        SCOPED_TRACE(Name);
        const UEnum* E = Package()->FindEnum(Case.Enum);
        ASSERT_NE(E, nullptr);
        // Fatal on a mismatch, since the loop below uses the same index for the enum and for the
        // row's entries and would otherwise read past the end of the shorter one.
        ASSERT_EQ(E->NumEnums(), int32(Case.Entries.size())); // no _MAX
        for (int32 I = 0; I < E->NumEnums(); ++I)
        {
            // The stored name carries the enum's name in front, as in EReceiveFilterServer::E_SAB,
            // while the table holds the short part only.
            EXPECT_EQ(E->GetNameByIndex(I).ToUtf8(), Name + "::" + Case.Entries[size_t(I)].first);
            EXPECT_EQ(E->GetValueByIndex(I), Case.Entries[size_t(I)].second);
        }
    }
    EXPECT_EQ(Order, ExpectedOrder);
    // E_TCP is 1 as a protocol, where 0 means not set, but 0 as a port check type. The values of
    // the two enums therefore cannot stand in for each other. The short name is enough for the
    // lookup.
    EXPECT_EQ(Package()->FindEnum(u"EServerSocketConnectionProtocol")->GetValueByName(u"E_TCP"), 1);
    EXPECT_EQ(Package()->FindEnum(u"EServerSocketConnectionCheckPortType")->GetValueByName(u"E_TCP"), 0);
}

TEST(FacadeReflection, PackageClassesStructuresAndSignatureSingletons)
{
    ASSERT_NE(Package(), nullptr);
    EXPECT_TRUE(Package()->IsCompiledIn());
    std::set<std::string> Singletons;
    // The singletons are the event signatures of all classes in the package, so each has to be
    // marked both as a signature and as a multicast delegate.
    for (const UFunction* F : Package()->GetSingletons())
    {
        EXPECT_TRUE(F->IsSignature());
        EXPECT_TRUE(F->HasAnyFunctionFlags(FUNC_MulticastDelegate));
        // The owning class is put in front of the function's name, so a signature registered under
        // the wrong class fails. Reflected class names have no U prefix, as in EventBean.
        Singletons.insert(F->GetOuterClass()->GetName().ToUtf8() + "." + F->GetName().ToUtf8());
    }
    const std::set<std::string> Expected = {
        "SocketServerBPLibrary.socketServerConnectionEventDelegate__DelegateSignature",
        "SocketServerBPLibrary.serverReceiveTCPMessageEventDelegate__DelegateSignature",
        "SocketServerBPLibrary.serverReceiveTCPFileDownloadEventDelegate__DelegateSignature",
        "SocketServerBPLibrary.serverReceiveTCPFileDownloadProgressEventDelegate__DelegateSignature",
        "SocketServerBPLibrary.serverSendTCPFileUploadEventDelegate__DelegateSignature",
        "SocketServerBPLibrary.serverSendTCPFileUploadProgressEventDelegate__DelegateSignature",
        "SocketServerBPLibrary.socketServerUDPConnectionEventDelegate__DelegateSignature",
        "SocketServerBPLibrary.serverReceiveUDPMessageEventDelegate__DelegateSignature",
        "DNSClientSocketServer.resolveDomainEventDelegate__DelegateSignature",
        "EventBean.registeredEventDelegate__DelegateSignature",
    };
    EXPECT_EQ(Singletons, Expected);
    // The set above drops duplicates, so a signature registered twice would go unnoticed there.
    // The length of the original list catches it: 8 from the facade, 1 from the resolver and 1
    // from the bean.
    EXPECT_EQ(Package()->GetSingletons().size(), 10u);

    for (const char16_t* Class :
         {u"SocketServerBPLibrary", u"SocketServerPluginTCPServer", u"SocketServerPluginUDPServer",
          u"DNSClientSocketServer", u"EventBean", u"FileFunctionsSocketServer"})
    {
        SCOPED_TRACE(FString(Class).ToUtf8());
        const UClass* C = Package()->FindClass(Class);
        ASSERT_NE(C, nullptr);
        EXPECT_EQ(C->GetSuperClass(), UObject::StaticClass());
        // Looking up the full path across all packages has to give the very same class object as
        // looking up the short name inside this package.
        EXPECT_EQ(FReflection::FindClass(FString(u"/Script/SocketServer.") + Class), C);
    }

    // No reflected function, signature or event carries a ClientSocketSession.
    for (const char16_t* Struct :
         {u"ClientSocketSession", u"SocketServerDownloadFileInfo", u"SocketServerUploadFileInfo"})
        EXPECT_NE(Package()->FindStruct(Struct), nullptr) << FString(Struct).ToUtf8();
    // Goes through every parameter of every function in the package's classes, event signatures
    // included, as these are part of the function list.
    for (const UClass* C : Package()->GetClasses())
        for (const UFunction* F : C->GetFunctionList())
            for (const FParamInfo& P : F->GetParams())
                EXPECT_NE(P.Type.TypeName, FString(u"ClientSocketSession")) << F->GetName().ToUtf8();
}

TEST(FacadeReflection, EventPropertiesAreTheFourMessageAndConnectionEventsOnly)
{
    FList Names;
    for (const FDelegateProperty* P : FacadeClass()->GetDelegateProperties())
    {
        Names.push_back(P->Name.ToUtf8());
        // Content may bind to these events but may not broadcast them, so the first flag has to be
        // set and the second must be absent.
        EXPECT_TRUE(P->PropertyFlags & CPF_BlueprintAssignable);
        EXPECT_FALSE(P->PropertyFlags & CPF_BlueprintCallable);
        // Fatal when missing, because the next line reads the signature's name.
        ASSERT_NE(P->Signature, nullptr);
        // Dropping the first two characters, "on", and adding the suffix gives the signature's
        // name: onserverReceiveTCPMessageEventDelegate leads to
        // serverReceiveTCPMessageEventDelegate__DelegateSignature.
        EXPECT_EQ(P->Signature->GetName().ToUtf8(), P->Name.ToUtf8().substr(2) + "__DelegateSignature");
    }
    // Unlike the function list, the event properties are not sorted by name. The expected order is
    // connection before message, first for TCP and then for UDP.
    EXPECT_EQ(Names,
              (FList{"onsocketServerConnectionEventDelegate", "onserverReceiveTCPMessageEventDelegate",
                     "onsocketServerUDPConnectionEventDelegate", "onserverReceiveUDPMessageEventDelegate"}));
    // These four exist as members of the facade and their signatures are reflected, but there is
    // no property for them, so a lookup by name has to find nothing.
    for (const char16_t* Hidden :
         {u"onserverReceiveTCPFileDownloadEventDelegate",
          u"onserverReceiveTCPFileDownloadProgressEventDelegate", u"onserverSendTCPFileUploadEventDelegate",
          u"onserverSendTCPFileUploadProgressEventDelegate"})
    {
        EXPECT_EQ(FacadeClass()->FindDelegateProperty(Hidden), nullptr) << FString(Hidden).ToUtf8();
        // Content cannot bind them either.
        TStrongObjectPtr<UContentListener> L(UContentListener::Create());
        // Binding by name has to fail with an exception rather than silently do nothing. The empty
        // handler is never meant to run; it only fills the argument.
        EXPECT_ANY_THROW(L->Bind(Target(), Hidden, [](const FParamBlock&) {}));
        L->MarkPendingKill();
    }

    // The bean and the resolver carry one event each.
    const FDelegateProperty* Bean =
        UEventBean::StaticClass()->FindDelegateProperty(u"onregisteredEventDelegate");
    ASSERT_NE(Bean, nullptr);
    EXPECT_EQ(Bean->Signature->GetName(), FString(u"registeredEventDelegate__DelegateSignature"));
    // The count rules out a second event on the bean, which the lookup by name above would not
    // notice.
    EXPECT_EQ(UEventBean::StaticClass()->GetDelegateProperties().size(), 1u);
    const UClass* DNS = Package()->FindClass(u"DNSClientSocketServer");
    ASSERT_NE(DNS, nullptr);
    EXPECT_NE(DNS->FindDelegateProperty(u"onresolveDomainEventDelegate"), nullptr);
}
} // namespace
