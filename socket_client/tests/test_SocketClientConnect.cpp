// The client's reflected interface, its module, and connecting on loopback.

#include "SocketClientTestKit.h"
#include "modules/ModuleManager.h"
#include "testing/ProcessCounts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace ZvClientTest;

namespace
{
// Calls Connect by name through its reflected parameters, as content would. bInitialSuccess seeds
// the output before the call, so a test can pass the opposite of what it expects and prove that
// the call wrote the value itself. The strong pointer keeps the returned object from garbage
// collection for as long as the result lives.
FConnectResult ConnectFrom(bool bInitialSuccess, const FString& Host, int32 Port)
{
    ZvTest::FCall Call(LibraryClass(), u"Connect");
    Call.Arg(u"Host", Host).Arg<int32>(u"port", Port).Arg(u"success", bInitialSuccess).Invoke();
    return {TStrongObjectPtr<USocketClientSocket>(Call.Return<USocketClientSocket*>()),
            Call.Get<bool>(u"success")};
}

// A loopback port on which nothing listens for as long as this lives: bound, never listening.
struct FDeadPort
{
    // Declared before Port and kept for the lifetime of the struct: once this socket went, the
    // system could hand the port to someone who does listen.
    FSocketRef Holder = ISocketSubsystem::Get()->CreateSocket(ESocketType::SOCKTYPE_Streaming, u"dead port");
    int32 Port = 0;
    FDeadPort()
    {
        FInternetAddr Loopback;
        // No port is set here; the number is read back from the bound socket afterwards.
        Loopback.SetLoopbackAddress();
        // Port stays 0 when creating or binding fails, so a test must check it before relying on a
        // refusal.
        if (Holder && Holder->Bind(Loopback))
            Port = Holder->GetPortNo();
    }
};

// Flattens a signature into one string, so a single comparison covers names, types, directions and
// order. Each entry ends with a space, the last one too, and expected strings must do the same:
// two parameters give "A:type:in B:type:ret ".
std::string FormatParams(const UFunction* F)
{
    std::string Out;
    for (const FParamInfo& P : F->GetParams())
    {
        // A direction outside these three becomes "other", which no expected string contains, so
        // it shows up as a mismatch.
        const char* Dir = P.Dir == EParamDir::In       ? "in"
                          : P.Dir == EParamDir::Out    ? "out"
                          : P.Dir == EParamDir::Return ? "ret"
                                                       : "other";
        Out += P.Name.ToUtf8() + ":" + P.Type.Describe().ToUtf8() + ":" + Dir + " ";
    }
    return Out;
}
} // namespace

TEST(SocketClientInterface, ClassesFunctionsAndModuleAreRegistered)
{
    UClass* Library = FReflection::FindClass(u"/Script/SocketClient.SocketClientBPLibrary");
    UClass* Socket = FReflection::FindClass(u"/Script/SocketClient.SocketClientSocket");
    UClass* Base = FReflection::FindClass(u"/Script/Engine.BlueprintFunctionLibrary");
    ASSERT_NE(Library, nullptr);
    ASSERT_NE(Socket, nullptr);
    ASSERT_NE(Base, nullptr);
    EXPECT_EQ(Library->GetSuperClass(), Base);
    EXPECT_EQ(Base->GetSuperClass(), UObject::StaticClass());
    EXPECT_EQ(Socket->GetSuperClass(), UObject::StaticClass());
    EXPECT_TRUE(Socket->GetNativeFunctions().empty());
    EXPECT_TRUE(Socket->GetDelegateProperties().empty());
    EXPECT_TRUE(Library->GetDelegateProperties().empty());

    // The type texts come from Describe itself, so the test compares types without depending on
    // how they are worded.
    const std::string Str = FPropertyType{EPropertyKind::Str}.Describe().ToUtf8();
    const std::string Bool = FPropertyType{EPropertyKind::Bool}.Describe().ToUtf8();
    const std::string Int = FPropertyType{EPropertyKind::Int}.Describe().ToUtf8();
    const std::string Obj = FPropertyType{EPropertyKind::Object, u"SocketClientSocket"}.Describe().ToUtf8();
    const std::string Conn = "Connection:" + Obj + ":in ";
    const std::string Result = "ReturnValue:" + Bool + ":ret ";
    struct FExpected
    {
        const char16_t* Name;
        std::string Params; // name:type:direction, in declaration order
        bool bPure;
        bool bHasOut;
    };
    // Compared by index with the registered functions, so the rows must keep the order in which
    // GetNativeFunctions returns them.
    const FExpected Expected[] = {
        {u"CloseConnection", Conn + Result, false, false},
        {u"Connect",
         "Host:" + Str + ":in port:" + Int + ":in success:" + Bool + ":out ReturnValue:" + Obj + ":ret ",
         false, true},
        {u"GetMessage", Conn + "Message:" + Str + ":out " + Result, false, true},
        {u"HasPendingData", Conn + Result, true, false},
        {u"SendMessage", Conn + "Message:" + Str + ":in " + Result, false, false},
    };
    // Tested as a mask: all five flags must be present, while further flags are tolerated. Purity
    // and output parameters differ between functions and are checked per row.
    const uint32 Required = FUNC_Static | FUNC_Final | FUNC_Native | FUNC_Public | FUNC_BlueprintCallable;
    // Fatal on purpose, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(Library->GetNativeFunctions().size(), std::size(Expected));
    for (size_t I = 0; I < std::size(Expected); ++I)
    {
        SCOPED_TRACE(FString(Expected[I].Name).ToUtf8());
        const UFunction* F = Library->GetNativeFunctions()[I];
        EXPECT_EQ(F->GetName(), FString(Expected[I].Name));
        EXPECT_EQ(F->GetFlags() & Required, Required);
        EXPECT_EQ(F->HasAnyFunctionFlags(FUNC_BlueprintPure), Expected[I].bPure);
        EXPECT_EQ(F->HasAnyFunctionFlags(FUNC_HasOutParms), Expected[I].bHasOut);
        EXPECT_EQ(FormatParams(F), Expected[I].Params);
    }

    EXPECT_TRUE(FModuleManager::Get().IsModuleLoaded(u"SocketClient"));
}

TEST(SocketClientConnect, ConnectsByAddressOrNameAndMakesAnUnrootedObject)
{
    FPeer Peer;
    ASSERT_NE(Peer.Port(), 0);
    for (const FString& Host : {FString(u"127.0.0.1"), FString(u"localhost")})
    {
        SCOPED_TRACE(Host.ToUtf8());
        // Cleared on each round, so that the names read below were asked for during this round and
        // not by an earlier one.
        ISocketSubsystem::ClearRequestedNamesForTesting();
        // Starts from false, so a true result must have been written by the call.
        FConnectResult Result = ConnectFrom(false, Host, Peer.Port());
        ASSERT_TRUE(Result.bSuccess);
        USocketClientSocket* Connection = Result.Connection.Get();
        ASSERT_NE(Connection, nullptr);
        // Confirms the connection from the server's side as well, and takes it off the queue
        // before the next host is tried.
        EXPECT_EQ(Peer.Command("accept"), "accepted 127.0.0.1");

        EXPECT_EQ(Connection->GetClass(), USocketClientSocket::StaticClass());
        EXPECT_EQ(Connection->GetOuter(), nullptr);
        EXPECT_TRUE(Connection->GetName().IsEmpty());
        EXPECT_FALSE(Connection->HasAnyFlags(EObjectFlags(RF_ClassDefaultObject | RF_Transient)));
        EXPECT_FALSE(Connection->IsRooted());
        ASSERT_TRUE(Connection->Socket);
        EXPECT_EQ(Connection->Socket->GetDescription(), FString(u"SocketClient TCP Socket"));
        EXPECT_EQ(Connection->Socket->GetConnectionState(), ESocketConnectionState::SCS_Connected);
        const TArray<FString> Asked = ISocketSubsystem::GetRequestedNamesForTesting();
        // Fatal when empty, since the first element is read next. Only the first requested name is
        // pinned; later requests may be anything.
        ASSERT_FALSE(Asked.IsEmpty());
        EXPECT_EQ(Asked[0], FString(u"WINDOWS"));
        EXPECT_TRUE(CloseConnection(Connection));
    }
}

TEST(SocketClientConnect, RefusedOrUnresolvedGivesNullAndFalse)
{
    FDeadPort Dead;
    ASSERT_NE(Dead.Port, 0);
    struct FCase
    {
        FString Host;
        int32 Port;
    };
    // The dead port gives a refusal, once by address and once after a successful name lookup. The
    // other rows have hosts that should not resolve, so their port 80 should never be contacted.
    const FCase Cases[] = {
        {u"127.0.0.1", Dead.Port}, {u"localhost", Dead.Port}, {u"no-such-host.invalid", 80}, {u"", 80},
        {u"not a host name", 80},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Host.ToUtf8());
        // Starts from true, so a failure that left the output untouched would be caught.
        FConnectResult Result = ConnectFrom(true, Case.Host, Case.Port);
        EXPECT_FALSE(Result.bSuccess);
        EXPECT_EQ(Result.Connection.Get(), nullptr);
    }
}

TEST(SocketClientConnect, FailedAttemptsReleaseTheirSockets)
{
    FDeadPort Dead;
    ASSERT_NE(Dead.Port, 0);
    // Warm up whatever the resolver opens once and keeps. The empty name fails
    // without asking a name server.
    ConnectFrom(false, u"", 80);
    ConnectFrom(false, u"127.0.0.1", Dead.Port);
    // The baseline is taken after the warm-up and with Dead already open, so its descriptor is in
    // both counts and cancels out.
    const int Before = ZvTest::SettledCounts().Descriptors;
    // Forty failures in all, twenty refused and twenty unresolved. A socket leaked on just one of
    // the two paths would still raise the count by twenty.
    for (int32 I = 0; I < 20; ++I)
    {
        EXPECT_FALSE(ConnectFrom(false, u"127.0.0.1", Dead.Port).bSuccess);
        EXPECT_FALSE(ConnectFrom(false, u"", 80).bSuccess);
    }
    EXPECT_EQ(ZvTest::DescriptorCount(), Before);
}

TEST(SocketClientConnect, TheSocketGoesWithTheCollectedObject)
{
    FPeer Peer;
    ASSERT_NE(Peer.Port(), 0);
    {
        // The inner block ends the life of Result, the only strong reference the test holds;
        // without it the object would survive the collection below.
        FConnectResult Result = ConnectFrom(false, u"127.0.0.1", Peer.Port());
        ASSERT_TRUE(Result.bSuccess);
        ASSERT_EQ(Peer.Command("accept"), "accepted 127.0.0.1");
        // Held by content only; never closed.
    }
    CollectGarbage();
    // An empty "got " means the stream ended without any bytes, which the peer can see only once
    // the client's socket is closed.
    EXPECT_EQ(Peer.Command("recv"), "got ");
}

// A host name with several addresses: run in a private mount namespace in
// which /etc/hosts maps one name to two loopback addresses, the first being
// the higher one, so that neither a sort nor a retry goes unnoticed.
namespace
{
constexpr const char* SeveralName = "several.zv.test";
constexpr const char* FirstAddress = "127.61.0.2";
constexpr const char* SecondAddress = "127.61.0.1";
} // namespace

TEST(SocketClientSeveralAddresses, OnlyTheFirstAddressIsTried)
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char Dir[] = "/tmp/zv-client-hosts-XXXXXX";
    ASSERT_NE(::mkdtemp(Dir), nullptr);
    const std::string Hosts = std::string(Dir) + "/hosts";
    {
        // The block closes the stream, so the file is complete on disk before it is mounted.
        std::ofstream Out(Hosts);
        Out << "127.0.0.1 localhost\n"
            << FirstAddress << " " << SeveralName << "\n"
            << SecondAddress << " " << SeveralName << "\n";
    }
    // Runs on every way out of the test, the skip included. The file goes first, since rmdir
    // removes only an empty directory.
    struct FCleanup
    {
        std::string Dir, File;
        ~FCleanup()
        {
            std::remove(File.c_str());
            ::rmdir(Dir.c_str());
        }
    } Cleanup{Dir, Hosts};

    // The hosts path follows the script and so becomes $0; whatever is appended after it becomes
    // "$@" and is run once the mount is in place. Only user and mount namespaces are new: the
    // network is still shared, so the child reaches the listeners of this process.
    const std::string Namespace = "timeout 60 unshare --user --map-root-user --mount sh -c 'mount --bind "
                                  "\"$0\" /etc/hosts && exec \"$@\"' " +
                                  Hosts;
    // A trial run with "true" as the command tells a machine that forbids such namespaces from a
    // real failure of the child test.
    if (std::system((Namespace + " true >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no private mount namespace on this machine";

    FPeer First(FirstAddress);
    FPeer Second(SecondAddress);
    ASSERT_NE(First.Port(), 0);
    ASSERT_NE(Second.Port(), 0);
    // Resolved here, because inside the child shell /proc/self/exe would name a different program.
    const std::string Self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The ports travel in the environment, which passes through timeout, unshare and sh to the
    // test. The DISABLED_ prefix keeps that test out of ordinary runs, hence the extra flag.
    const std::string Child =
        "ZV_SEVERAL_PORTS='" + std::to_string(First.Port()) + " " + std::to_string(Second.Port()) + "' " +
        Namespace + " " + Self +
        " --gtest_also_run_disabled_tests --gtest_filter=SocketClientSeveralAddresses.DISABLED_InNamespace";
    // Non-zero when an assertion in the child fails or the time limit ends it.
    EXPECT_EQ(std::system(Child.c_str()), 0);
    // From the servers' side: the connection reached the first address, none the second.
    EXPECT_EQ(First.Command("accept 5").rfind("accepted", 0), 0u);
    EXPECT_EQ(Second.Command("accept 0.5").rfind("error", 0), 0u);
}

// The child half of the test above: it needs the replaced hosts file and the port variable, and
// stops at once when the variable is not set.
TEST(SocketClientSeveralAddresses, DISABLED_InNamespace)
{
    const char* Ports = std::getenv("ZV_SEVERAL_PORTS");
    ASSERT_NE(Ports, nullptr);
    int FirstPort = 0, SecondPort = 0;
    ASSERT_EQ(std::sscanf(Ports, "%d %d", &FirstPort, &SecondPort), 2);

    // Only the second address listens on this port: the first one refuses, and no other is tried.
    FConnectResult Refused = ConnectFrom(true, FString(SeveralName), SecondPort);
    EXPECT_FALSE(Refused.bSuccess);
    EXPECT_EQ(Refused.Connection.Get(), nullptr);

    FConnectResult Connected = ConnectFrom(false, FString(SeveralName), FirstPort);
    ASSERT_TRUE(Connected.bSuccess);
    ASSERT_NE(Connected.Connection.Get(), nullptr);
    FInternetAddr Peer;
    ASSERT_TRUE(Connected.Connection->Socket->GetPeerAddress(Peer));
    EXPECT_EQ(Peer.ToString(true), FString(FirstAddress) + u":" + FString::FromInt(FirstPort));
}
