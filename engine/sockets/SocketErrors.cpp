#include "sockets/SocketErrors.h"

#include <cerrno>
#include <iterator>
#include <netdb.h>

namespace
{
thread_local ESocketErrors LastError = ESocketErrors::SE_NO_ERROR;

// Indexed by ESocketErrors.
constexpr const char* ErrorNames[] = {
    "SE_NO_ERROR",
    "SE_EINTR",
    "SE_EBADF",
    "SE_EACCES",
    "SE_EFAULT",
    "SE_EINVAL",
    "SE_EMFILE",
    "SE_EWOULDBLOCK",
    "SE_EINPROGRESS",
    "SE_EALREADY",
    "SE_ENOTSOCK",
    "SE_EDESTADDRREQ",
    "SE_EMSGSIZE",
    "SE_EPROTOTYPE",
    "SE_ENOPROTOOPT",
    "SE_EPROTONOSUPPORT",
    "SE_ESOCKTNOSUPPORT",
    "SE_EOPNOTSUPP",
    "SE_EPFNOSUPPORT",
    "SE_EAFNOSUPPORT",
    "SE_EADDRINUSE",
    "SE_EADDRNOTAVAIL",
    "SE_ENETDOWN",
    "SE_ENETUNREACH",
    "SE_ENETRESET",
    "SE_ECONNABORTED",
    "SE_ECONNRESET",
    "SE_ENOBUFS",
    "SE_EISCONN",
    "SE_ENOTCONN",
    "SE_ESHUTDOWN",
    "SE_ETOOMANYREFS",
    "SE_ETIMEDOUT",
    "SE_ECONNREFUSED",
    "SE_ELOOP",
    "SE_ENAMETOOLONG",
    "SE_EHOSTDOWN",
    "SE_EHOSTUNREACH",
    "SE_ENOTEMPTY",
    "SE_EPROCLIM",
    "SE_EUSERS",
    "SE_EDQUOT",
    "SE_ESTALE",
    "SE_EREMOTE",
    "SE_EDISCON",
    "SE_SYSNOTREADY",
    "SE_VERNOTSUPPORTED",
    "SE_NOTINITIALISED",
    "SE_HOST_NOT_FOUND",
    "SE_TRY_AGAIN",
    "SE_NO_RECOVERY",
    "SE_NO_DATA",
    "SE_UDP_ERR_PORT_UNREACH",
    "SE_ADDRFAMILY",
    "SE_SYSTEM",
    "SE_NODEV",
};
static_assert(std::size(ErrorNames) == size_t(ESocketErrors::SE_GET_LAST_ERROR_CODE),
              "one name per socket error");
} // namespace

namespace ZvSocketErrors
{
void SetLast(ESocketErrors Code)
{
    LastError = Code;
}

void SetLastFromErrno(int Errno)
{
    LastError = FromErrno(Errno);
}

ESocketErrors GetLast()
{
    return LastError;
}

ESocketErrors FromErrno(int Errno)
{
    using E = ESocketErrors;
    switch (Errno)
    {
    case 0:
        return E::SE_NO_ERROR;
    case EINTR:
        return E::SE_EINTR;
    case EBADF:
        return E::SE_EBADF;
    case EACCES:
        return E::SE_EACCES;
    case EPERM:
        return E::SE_EACCES;
    case EFAULT:
        return E::SE_EFAULT;
    case EINVAL:
        return E::SE_EINVAL;
    case EMFILE:
        return E::SE_EMFILE;
    case ENFILE:
        return E::SE_EMFILE;
    case EAGAIN:
        return E::SE_EWOULDBLOCK;
    case EINPROGRESS:
        return E::SE_EINPROGRESS;
    case EALREADY:
        return E::SE_EALREADY;
    case ENOTSOCK:
        return E::SE_ENOTSOCK;
    case EDESTADDRREQ:
        return E::SE_EDESTADDRREQ;
    case EMSGSIZE:
        return E::SE_EMSGSIZE;
    case EPROTOTYPE:
        return E::SE_EPROTOTYPE;
    case ENOPROTOOPT:
        return E::SE_ENOPROTOOPT;
    case EPROTONOSUPPORT:
        return E::SE_EPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return E::SE_ESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return E::SE_EOPNOTSUPP;
    case EPFNOSUPPORT:
        return E::SE_EPFNOSUPPORT;
    case EAFNOSUPPORT:
        return E::SE_EAFNOSUPPORT;
    case EADDRINUSE:
        return E::SE_EADDRINUSE;
    case EADDRNOTAVAIL:
        return E::SE_EADDRNOTAVAIL;
    case ENETDOWN:
        return E::SE_ENETDOWN;
    case ENETUNREACH:
        return E::SE_ENETUNREACH;
    case ENETRESET:
        return E::SE_ENETRESET;
    case ECONNABORTED:
        return E::SE_ECONNABORTED;
    case ECONNRESET:
        return E::SE_ECONNRESET;
    case EPIPE:
        return E::SE_ECONNRESET; // the peer is gone
    case ENOBUFS:
        return E::SE_ENOBUFS;
    case ENOMEM:
        return E::SE_ENOBUFS;
    case EISCONN:
        return E::SE_EISCONN;
    case ENOTCONN:
        return E::SE_ENOTCONN;
    case ESHUTDOWN:
        return E::SE_ESHUTDOWN;
    case ETOOMANYREFS:
        return E::SE_ETOOMANYREFS;
    case ETIMEDOUT:
        return E::SE_ETIMEDOUT;
    case ECONNREFUSED:
        return E::SE_ECONNREFUSED;
    case ELOOP:
        return E::SE_ELOOP;
    case ENAMETOOLONG:
        return E::SE_ENAMETOOLONG;
    case EHOSTDOWN:
        return E::SE_EHOSTDOWN;
    case EHOSTUNREACH:
        return E::SE_EHOSTUNREACH;
    case ENOTEMPTY:
        return E::SE_ENOTEMPTY;
    case EUSERS:
        return E::SE_EUSERS;
    case EDQUOT:
        return E::SE_EDQUOT;
    case ESTALE:
        return E::SE_ESTALE;
    case EREMOTE:
        return E::SE_EREMOTE;
    case ENODEV:
        return E::SE_NODEV;
    default:
        return E::SE_SYSTEM;
    }
}

ESocketErrors FromAddrInfoError(int Code, int Errno)
{
    using E = ESocketErrors;
    switch (Code)
    {
    case 0:
        return E::SE_NO_ERROR;
    case EAI_NONAME:
        return E::SE_HOST_NOT_FOUND;
    case EAI_AGAIN:
        return E::SE_TRY_AGAIN;
    case EAI_FAIL:
        return E::SE_NO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return E::SE_NO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return E::SE_ADDRFAMILY;
#endif
    case EAI_FAMILY:
        return E::SE_EAFNOSUPPORT;
    case EAI_SOCKTYPE:
        return E::SE_ESOCKTNOSUPPORT;
    case EAI_SERVICE:
        return E::SE_EPFNOSUPPORT;
    case EAI_BADFLAGS:
        return E::SE_EINVAL;
    case EAI_MEMORY:
        return E::SE_ENOBUFS;
    case EAI_SYSTEM:
        return Errno != 0 ? FromErrno(Errno) : E::SE_SYSTEM;
    default:
        return E::SE_HOST_NOT_FOUND;
    }
}

FString Name(ESocketErrors Code)
{
    const size_t Index = size_t(Code);
    if (Code == ESocketErrors::SE_NO_ERROR || Index >= std::size(ErrorNames))
        return FString(u"Unknown Error");
    return FString(ErrorNames[Index]);
}
} // namespace ZvSocketErrors
