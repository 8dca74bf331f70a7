/*
 * Checks how the socket layer is looked up by name, what it creates, how it reports errors and how
 * it resolves host names. The lookup tests work on process-wide state, namely the per-name
 * availability switches and the log of names asked, so they clear the log before comparing it and
 * turn back on what they switched off. The later tests reach the layer through Subsystem() and use
 * loopback addresses and local names. Errors are read right after the failing call, on the same
 * thread, because the last error is kept per thread and a later call may replace it.
 */
#include "SocketTestUtil.h"

#include <thread>

using namespace ZvSocketTest;

namespace
{
TEST(SocketsSubsystem, NamesGiveTheHostLayerOrNone)
{
    // Rows marked true must give the very object that the call without a name gives; the others
    // must give null. DEFAULT is among the latter, so it is no alias for the empty name.
    const struct
    {
        const char16_t* Name;
        bool bHost;
    } Cases[] = {
        {u"", true},       {u"WINDOWS", true},  {u"UNIX", true},    {u"MAC", false},
        {u"IOS", false},   {u"ANDROID", false}, {u"PS4", false},    {u"XBOXONE", false},
        {u"HTML5", false}, {u"SWITCH", false},  {u"NOSUCH", false}, {u"DEFAULT", false},
    };
    ISocketSubsystem* Host = ISocketSubsystem::Get();
    // Without this stop a null Host would make the true and the false rows expect the same thing,
    // and the table would prove nothing.
    ASSERT_NE(Host, nullptr);
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(FString(Case.Name).ToUtf8());
        ISocketSubsystem* Got = ISocketSubsystem::Get(FString(Case.Name));
        EXPECT_EQ(Got, Case.bHost ? Host : nullptr);
    }
}

TEST(SocketsSubsystem, TestHookMakesANameAnswerNoneAndRecordsNamesAsked)
{
    // The log is shared by the whole process, so names asked by earlier tests must go before the
    // exact comparison below.
    ISocketSubsystem::ClearRequestedNamesForTesting();
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"WINDOWS", false);
    EXPECT_EQ(ISocketSubsystem::Get(u"WINDOWS"), nullptr);
    EXPECT_NE(ISocketSubsystem::Get(u"UNIX"), nullptr); // other names unaffected
    EXPECT_NE(ISocketSubsystem::Get(), nullptr);
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"WINDOWS", true);
    EXPECT_NE(ISocketSubsystem::Get(u"WINDOWS"), nullptr);

    // The empty name has a switch of its own, and the call without an argument obeys it: to the
    // hook and the log, Get() is a request for u"".
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"", false);
    EXPECT_EQ(ISocketSubsystem::Get(), nullptr);
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"", true);
    EXPECT_NE(ISocketSubsystem::Get(), nullptr);

    const TArray<FString> Asked = ISocketSubsystem::GetRequestedNamesForTesting();
    // One entry per Get call, in call order. Refused lookups are logged too, repeats are not
    // merged, and the switch calls leave no entry.
    const TArray<FString> Expected = {u"WINDOWS", u"UNIX", u"", u"WINDOWS", u"", u""};
    EXPECT_EQ(Asked, Expected);
    ISocketSubsystem::ClearRequestedNamesForTesting();
    EXPECT_TRUE(ISocketSubsystem::GetRequestedNamesForTesting().IsEmpty());
}

TEST(SocketsSubsystem, LookupIsSafeFromManyThreads)
{
    ISocketSubsystem::ClearRequestedNamesForTesting();
    std::vector<std::thread> Threads;
    // T % 2 gives two threads the name MAC, which has no layer, and two the name WINDOWS, which
    // has one. All four also flip the switch of PS4, so that reads and writes of the shared state
    // overlap.
    for (int T = 0; T < 4; ++T)
    {
        Threads.emplace_back(
            [T]
            {
                for (int I = 0; I < 200; ++I)
                {
                    ISocketSubsystem::Get(T % 2 ? u"MAC" : u"WINDOWS");
                    ISocketSubsystem::SetSubsystemAvailableForTesting(u"PS4", I % 2 == 0);
                }
            });
    }
    for (std::thread& T : Threads)
        T.join();
    // Each thread's last pass has I = 199, which turns PS4 off, so the switch is put back for
    // later tests.
    ISocketSubsystem::SetSubsystemAvailableForTesting(u"PS4", true);
    // 4 threads times 200 lookups make 800 entries, so no record may be lost between threads. This
    // also needs a log that holds at least 800 names.
    EXPECT_EQ(ISocketSubsystem::GetRequestedNamesForTesting().Num(), 800);
    ISocketSubsystem::ClearRequestedNamesForTesting();
}

TEST(SocketsSubsystem, TheLogOfAskedNamesKeepsTheLatestInOrder)
{
    ISocketSubsystem::ClearRequestedNamesForTesting();
    constexpr int Asked = 1100; // more than the log holds
    for (int I = 0; I < Asked; ++I)
        ISocketSubsystem::Get(FString::FromInt(I));
    const TArray<FString> Log = ISocketSubsystem::GetRequestedNamesForTesting();
    ASSERT_GT(Log.Num(), 0);
    // Fewer entries than calls shows that old names were dropped, which the loop below depends on.
    // If the log held 1000 names, say, Log[0] would have to be 100 (1100 - 1000 + 0) and the last
    // entry 1099.
    ASSERT_LT(Log.Num(), Asked);
    // The newest names, oldest first, ending with the last one asked for.
    for (int32 I = 0; I < Log.Num(); ++I)
        EXPECT_EQ(Log[I], FString::FromInt(Asked - Log.Num() + I)) << I;
    // A log that has overflowed must start afresh after clearing, with the next name asked as its
    // sole entry.
    ISocketSubsystem::ClearRequestedNamesForTesting();
    ISocketSubsystem::Get(u"UNIX");
    EXPECT_EQ(ISocketSubsystem::GetRequestedNamesForTesting(), TArray<FString>{u"UNIX"});
    ISocketSubsystem::ClearRequestedNamesForTesting();
}

TEST(SocketsSubsystem, CreatesStreamAndDatagramSocketsWithTheirDescription)
{
    ISocketSubsystem& S = Subsystem();
    FSocketRef Stream = S.CreateSocket(ESocketType::SOCKTYPE_Streaming, u"a stream");
    FSocketRef Datagram = S.CreateSocket(ESocketType::SOCKTYPE_Datagram, u"", FString());
    ASSERT_TRUE(Stream && Datagram);
    EXPECT_EQ(Stream->GetSocketType(), ESocketType::SOCKTYPE_Streaming);
    EXPECT_EQ(Stream->GetDescription(), FString(u"a stream"));
    EXPECT_EQ(Datagram->GetSocketType(), ESocketType::SOCKTYPE_Datagram);
    EXPECT_EQ(S.CreateSocket(ESocketType::SOCKTYPE_Unknown, u"x"), nullptr);
    EXPECT_EQ(S.CreateSocket(ESocketType::SOCKTYPE_Streaming, u"x", u"IPv6"), nullptr);
    // The code belongs to the IPv6 request just above, so no other socket call may come between
    // the two.
    EXPECT_EQ(S.GetLastErrorCode(), ESocketErrors::SE_EAFNOSUPPORT);
    FInternetAddrRef Addr = S.CreateInternetAddr();
    ASSERT_TRUE(Addr);
    EXPECT_EQ(Addr->ToString(true), FString(u"0.0.0.0:0"));
}

TEST(SocketsSubsystem, ErrorNames)
{
    ISocketSubsystem& S = Subsystem();
    const struct
    {
        ESocketErrors Code;
        const char16_t* Name;
    } Cases[] = {
        {ESocketErrors::SE_NO_ERROR, u"Unknown Error"},
        {ESocketErrors::SE_EADDRINUSE, u"SE_EADDRINUSE"},
        {ESocketErrors::SE_ECONNREFUSED, u"SE_ECONNREFUSED"},
        {ESocketErrors::SE_EWOULDBLOCK, u"SE_EWOULDBLOCK"},
        {ESocketErrors::SE_HOST_NOT_FOUND, u"SE_HOST_NOT_FOUND"},
        {ESocketErrors::SE_NODEV, u"SE_NODEV"},
        {ESocketErrors::SE_EINTR, u"SE_EINTR"},
        {static_cast<ESocketErrors>(200), u"Unknown Error"},
    };
    // SE_NO_ERROR and a value outside the listed codes give the same text, so the text alone does
    // not tell success from an unknown code.
    for (const auto& Case : Cases)
        EXPECT_EQ(S.GetSocketError(Case.Code), FString(Case.Name));

    // A thread that has had no socket error.
    FString Fresh;
    // A new thread is needed because this one may still carry an error from an earlier test. The
    // join makes Fresh complete before it is read.
    std::thread([&] { Fresh = S.GetSocketError(); }).join();
    EXPECT_EQ(Fresh, FString(u"Unknown Error"));
}

TEST(SocketsSubsystem, LastErrorOfATakenPortIsAddressInUseAndPerThread)
{
    ISocketSubsystem& S = Subsystem();
    int32 Port = 0;
    FSocketRef Listener = MakeListener(Port);
    ASSERT_TRUE(Listener);

    FSocketRef Second = S.CreateSocket(ESocketType::SOCKTYPE_Streaming, u"second");
    ASSERT_FALSE(Second->Bind(Loopback(Port)));
    EXPECT_EQ(S.GetLastErrorCode(), ESocketErrors::SE_EADDRINUSE);
    EXPECT_EQ(S.GetSocketError(), FString(u"SE_EADDRINUSE"));

    // Another thread's failure does not change this thread's error.
    ESocketErrors Other = ESocketErrors::SE_NO_ERROR;
    std::thread(
        [&]
        {
            FSocketRef Client = S.CreateSocket(ESocketType::SOCKTYPE_Streaming, u"client");
            int32 ClosedPort = 0;
            {
                FSocketRef Temp = MakeListener(ClosedPort);
            } // nothing listens there any more
            Client->Connect(Loopback(ClosedPort));
            // Read inside the thread, because its last error cannot be asked for from another
            // thread after the join.
            Other = S.GetLastErrorCode();
        })
        .join();
    EXPECT_EQ(Other, ESocketErrors::SE_ECONNREFUSED);
    EXPECT_EQ(S.GetSocketError(), FString(u"SE_EADDRINUSE"));
}

TEST(SocketsSubsystem, AddressInfoForNumericAndLocalNames)
{
    ISocketSubsystem& S = Subsystem();

    // Each address once, although the resolver lists it per socket type.
    FAddressInfoResult Numeric = S.GetAddressInfo(u"127.0.0.9");
    EXPECT_EQ(Numeric.ReturnCode, ESocketErrors::SE_NO_ERROR);
    EXPECT_EQ(Numeric.QueryHostName, FString(u"127.0.0.9"));
    ASSERT_EQ(Numeric.Results.Num(), 1);
    EXPECT_EQ(Numeric.Results[0].Address->ToString(true), FString(u"127.0.0.9:0"));

    // Naming a service fills in the port, which was 0 in the lookup without one.
    FAddressInfoResult WithService = S.GetAddressInfo(u"127.0.0.1", u"8080", EAddressInfoFlags::Default, u"",
                                                      ESocketType::SOCKTYPE_Streaming);
    ASSERT_EQ(WithService.Results.Num(), 1);
    EXPECT_EQ(WithService.Results[0].Address->GetPort(), 8080);

    FAddressInfoResult Local = S.GetAddressInfo(u"localhost");
    EXPECT_EQ(Local.ReturnCode, ESocketErrors::SE_NO_ERROR);
    ASSERT_GE(Local.Results.Num(), 1);
    uint32 Ip = 0;
    Local.Results[0].Address->GetIp(Ip);
    EXPECT_EQ(Ip >> 24, 127u);

    FAddressInfoResult Empty = S.GetAddressInfo(u"");
    EXPECT_EQ(Empty.ReturnCode, ESocketErrors::SE_HOST_NOT_FOUND);
    EXPECT_TRUE(Empty.Results.IsEmpty());
    EXPECT_EQ(S.GetSocketError(), FString(u"SE_HOST_NOT_FOUND"));

    // A name cut short by a NUL is not looked up as its prefix.
    FAddressInfoResult Cut = S.GetAddressInfo(FString(std::u16string(u"localhost\0.example", 18)));
    EXPECT_NE(Cut.ReturnCode, ESocketErrors::SE_NO_ERROR);
    EXPECT_TRUE(Cut.Results.IsEmpty());

    EXPECT_EQ(S.GetAddressInfo(u"127.0.0.1", u"", EAddressInfoFlags::Default, u"IPv6").ReturnCode,
              ESocketErrors::SE_EAFNOSUPPORT);
}
} // namespace
