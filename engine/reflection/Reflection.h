#pragma once

#include "core/DateTime.h"
#include "core/Map.h"
#include "objects/Object.h"

#include <any>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class UClass;
class UFunction;
class UEnum;
class UScriptStruct;
class UPackage;
class FMulticastScriptDelegate;

// ---------------------------------------------------------------------------
// Types and values

enum class EPropertyKind : uint8
{
    Bool,
    Byte,
    Int,
    Float,
    Str,
    Enum,
    Struct,
    Object,
    Array,
    Int64,
};

struct FPropertyType
{
    EPropertyKind Kind = EPropertyKind::Int;
    FString TypeName;                              // enumeration, structure or class name
    EPropertyKind InnerKind = EPropertyKind::Byte; // arrays: Byte or Str
    friend bool operator==(const FPropertyType&, const FPropertyType&) = default;
    FString Describe() const;
};

// Reflected name of an enumeration or structure type, given by ZV_REFLECT_ENUM / ZV_REFLECT_STRUCT.
template <typename T> struct TReflectedTypeName;

#define ZV_REFLECT_ENUM(EnumType)                                                                            \
    template <> struct TReflectedTypeName<EnumType>                                                          \
    {                                                                                                        \
        static constexpr const char* Name = #EnumType;                                                       \
    };
#define ZV_REFLECT_STRUCT(StructType, ReflectedName)                                                         \
    template <> struct TReflectedTypeName<StructType>                                                        \
    {                                                                                                        \
        static constexpr const char* Name = ReflectedName;                                                   \
    };

using FValue = std::variant<std::monostate, bool, uint8, int32, float, FString, TArray<uint8>,
                            TArray<FString>, UObject*, std::any, int64>;

// The engine's date-time value is reflected as the structure DateTime.
ZV_REFLECT_STRUCT(FDateTime, "DateTime")

template <typename T> struct TReflectType
{
    static FPropertyType Get()
    {
        if constexpr (std::is_same_v<T, bool>)
            return {EPropertyKind::Bool};
        else if constexpr (std::is_same_v<T, uint8>)
            return {EPropertyKind::Byte};
        else if constexpr (std::is_same_v<T, int32>)
            return {EPropertyKind::Int};
        else if constexpr (std::is_same_v<T, int64>)
            return {EPropertyKind::Int64};
        else if constexpr (std::is_same_v<T, float>)
            return {EPropertyKind::Float};
        else if constexpr (std::is_same_v<T, FString>)
            return {EPropertyKind::Str};
        else if constexpr (std::is_same_v<T, TArray<uint8>>)
            return {EPropertyKind::Array, FString(), EPropertyKind::Byte};
        else if constexpr (std::is_same_v<T, TArray<FString>>)
            return {EPropertyKind::Array, FString(), EPropertyKind::Str};
        else if constexpr (std::is_enum_v<T>)
            return {EPropertyKind::Enum, FString(TReflectedTypeName<T>::Name)};
        else if constexpr (std::is_pointer_v<T>)
            return {EPropertyKind::Object, FString(std::remove_pointer_t<T>::StaticClassNativeName + 1)};
        else
            return {EPropertyKind::Struct, FString(TReflectedTypeName<T>::Name)};
    }

    static FValue ToValue(T&& V)
    {
        if constexpr (std::is_same_v<T, FString> || std::is_same_v<T, TArray<uint8>> ||
                      std::is_same_v<T, TArray<FString>>)
            return FValue(std::in_place_type<T>, std::move(V));
        else
            return ToValue(static_cast<const T&>(V));
    }

    static FValue ToValue(const T& V)
    {
        if constexpr (std::is_enum_v<T>)
            return FValue(std::in_place_type<uint8>, static_cast<uint8>(V));
        else if constexpr (std::is_pointer_v<T>)
            return FValue(std::in_place_type<UObject*>, static_cast<UObject*>(V));
        else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, uint8> || std::is_same_v<T, int32> ||
                           std::is_same_v<T, int64> || std::is_same_v<T, float> ||
                           std::is_same_v<T, FString> || std::is_same_v<T, TArray<uint8>> ||
                           std::is_same_v<T, TArray<FString>>)
            return FValue(std::in_place_type<T>, V);
        else
            return FValue(std::in_place_type<std::any>, std::any(V));
    }

    static T FromValue(const FValue& V)
    {
        if constexpr (std::is_enum_v<T>)
            return static_cast<T>(std::get<uint8>(V));
        else if constexpr (std::is_pointer_v<T>)
            return dynamic_cast<T>(std::get<UObject*>(V));
        else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, uint8> || std::is_same_v<T, int32> ||
                           std::is_same_v<T, int64> || std::is_same_v<T, float> ||
                           std::is_same_v<T, FString> || std::is_same_v<T, TArray<uint8>> ||
                           std::is_same_v<T, TArray<FString>>)
            return std::get<T>(V);
        else
        {
            const std::any& A = std::get<std::any>(V);
            return A.has_value() ? std::any_cast<T>(A) : T{};
        }
    }
};

// ---------------------------------------------------------------------------
// Parameters and functions

enum class EParamDir : uint8
{
    In,         // by value
    ConstIn,    // by value, declared const
    ConstRefIn, // by const reference (still an input for content)
    Out,        // non-const reference
    Return,     // ReturnValue
};

enum EPropertyFlags : uint64
{
    CPF_None = 0,
    CPF_Parm = 1ull << 0,
    CPF_OutParm = 1ull << 1,
    CPF_ConstParm = 1ull << 2,
    CPF_ReferenceParm = 1ull << 3,
    CPF_ReturnParm = 1ull << 4,
    CPF_BlueprintAssignable = 1ull << 5,
    CPF_BlueprintCallable = 1ull << 6,
};

enum EFunctionFlags : uint32
{
    FUNC_None = 0,
    FUNC_Final = 1u << 0,
    FUNC_Native = 1u << 1,
    FUNC_Public = 1u << 2,
    FUNC_Static = 1u << 3,
    FUNC_HasOutParms = 1u << 4,
    FUNC_BlueprintCallable = 1u << 5,
    FUNC_BlueprintPure = 1u << 6,
    FUNC_Delegate = 1u << 7,
    FUNC_MulticastDelegate = 1u << 8,
};

struct FParamInfo
{
    FString Name;
    FPropertyType Type;
    EParamDir Dir = EParamDir::In;
    uint64 PropertyFlags = CPF_Parm;
};

// Values of one call, laid out in parameter order (ReturnValue last). Up to
// InlineValues values live inside the block.
class FParamBlock
{
public:
    static constexpr int32 InlineValues = 8;

    FParamBlock() = default;
    explicit FParamBlock(const UFunction* Function);
    // A block for Function holding copies of Values, one per parameter, in order.
    FParamBlock(const UFunction* Function, std::span<const FValue> InValues);
    // A block for Function filled positionally from Args; rvalues are moved in.
    template <typename... A> static FParamBlock Make(const UFunction* Function, A&&... Args)
    {
        FParamBlock B;
        B.Function = Function;
        if constexpr (sizeof...(A) <= size_t(InlineValues))
        {
            // Each value is built in its place; only these are ever constructed.
            FValue* Out = B.InlineData();
            ((::new (static_cast<void*>(Out))
                  FValue(TReflectType<std::decay_t<A>>::ToValue(std::forward<A>(Args))),
              ++Out, ++B.Count),
             ...);
        }
        else
        {
            B.Overflow.reserve(sizeof...(A));
            (B.Overflow.push_back(TReflectType<std::decay_t<A>>::ToValue(std::forward<A>(Args))), ...);
            B.Count = int32(sizeof...(A));
        }
        // The layout follows from the function and the argument types alone, so
        // a pair once found to fit is not checked again.
        static std::atomic<const UFunction*> Fits[2]{nullptr, nullptr};
        if (!Function || (Fits[0].load(std::memory_order_relaxed) != Function &&
                          Fits[1].load(std::memory_order_relaxed) != Function))
        {
            B.CheckLayout();
            Fits[1].store(Fits[0].load(std::memory_order_relaxed), std::memory_order_relaxed);
            Fits[0].store(Function, std::memory_order_relaxed);
        }
        return B;
    }
    FParamBlock(const FParamBlock& Other);
    FParamBlock(FParamBlock&& Other) noexcept;
    FParamBlock& operator=(const FParamBlock& Other);
    FParamBlock& operator=(FParamBlock&& Other) noexcept;
    ~FParamBlock() { Reset(); }

    std::span<const FValue> GetValues() const { return {Data(), size_t(Count)}; }

    const UFunction* GetFunction() const { return Function; }
    int32 Num() const { return Count; }
    FValue& Value(int32 Index) { return Data()[CheckedIndex(Index)]; }
    const FValue& Value(int32 Index) const { return Data()[CheckedIndex(Index)]; }

    // Access by parameter name; a wrong name or type throws std::invalid_argument.
    template <typename T> void Set(const FString& Name, const T& V)
    {
        SetValue(Name, TReflectType<T>::Get(), TReflectType<T>::ToValue(V));
    }
    template <typename T> T Get(const FString& Name) const
    {
        return TReflectType<T>::FromValue(GetValue(Name, TReflectType<T>::Get()));
    }
    // Raw access for enumerations as their byte.
    uint8 GetEnumByte(const FString& Name) const;

    // Whether one call may take its by-value inputs out of the block instead of
    // copying them (a block made for a single call, not one shared by a broadcast).
    bool HandsOverInputs() const { return bHandOverInputs; }
    void SetHandsOverInputs(bool bHandOver) { bHandOverInputs = bHandOver; }

private:
    FValue* InlineData() { return std::launder(reinterpret_cast<FValue*>(InlineStorage)); }
    const FValue* InlineData() const { return std::launder(reinterpret_cast<const FValue*>(InlineStorage)); }
    FValue* Data() { return Count <= InlineValues ? InlineData() : Overflow.data(); }
    const FValue* Data() const { return Count <= InlineValues ? InlineData() : Overflow.data(); }
    // Count values made by Make(I) for I in [0, NewCount), in place.
    template <typename M> void Fill(int32 NewCount, M&& Make)
    {
        if (NewCount <= InlineValues)
        {
            for (; Count < NewCount; ++Count)
                ::new (static_cast<void*>(InlineData() + Count)) FValue(Make(Count));
        }
        else
        {
            Overflow.reserve(size_t(NewCount));
            for (int32 I = 0; I < NewCount; ++I)
                Overflow.push_back(Make(I));
            Count = NewCount;
        }
    }
    void CopyFrom(const FParamBlock& Other);
    void TakeFrom(FParamBlock& Other) noexcept;
    void Reset() noexcept
    {
        if (Count <= InlineValues)
            std::destroy_n(InlineData(), Count);
        else
            Overflow.clear();
        Count = 0;
    }
    size_t CheckedIndex(int32 Index) const
    {
        if (Index < 0 || Index >= Count)
            throw std::out_of_range("parameter index out of range");
        return size_t(Index);
    }
    // Throws std::invalid_argument unless the values fit Function's parameters.
    void CheckLayout() const;
    int32 IndexOf(const FString& Name) const;
    void SetValue(const FString& Name, const FPropertyType& Type, FValue V);
    const FValue& GetValue(const FString& Name, const FPropertyType& Type) const;

    const UFunction* Function = nullptr;
    int32 Count = 0; // values alive: the first Count of InlineStorage, or all of Overflow
    bool bHandOverInputs = false;
    alignas(FValue) unsigned char InlineStorage[InlineValues * sizeof(FValue)];
    std::vector<FValue> Overflow; // more than InlineValues values
};

using FNativeThunk = std::function<void(UObject* Context, FParamBlock& Params)>;

class UFunction
{
public:
    UFunction(FString InName, UClass* InOuter, uint32 InFlags)
        : Name(std::move(InName)), Outer(InOuter), Flags(InFlags)
    {
    }

    const FString& GetName() const { return Name; }
    UClass* GetOuterClass() const { return Outer; }
    uint32 GetFlags() const { return Flags; }
    bool HasAnyFunctionFlags(uint32 F) const { return (Flags & F) != 0; }
    const std::vector<FParamInfo>& GetParams() const { return Params; }
    const FParamInfo* FindParam(const FString& ParamName) const;
    int32 ParamIndex(const FString& ParamName) const;
    bool IsSignature() const { return (Flags & FUNC_Delegate) != 0; }

    // Runs the native entry with a parameter block laid out for this function.
    void Invoke(UObject* Target, FParamBlock& Params) const;
    // Whether Params can be passed as it is and stays unchanged: the same
    // parameter count and value types, inputs only.
    bool TakesBlockOf(const FParamBlock& Params) const;

    // Registration.
    void AddParam(FParamInfo Info);
    void SetNative(FNativeThunk Thunk) { Native = std::move(Thunk); }
    void AddFlags(uint32 F) { Flags |= F; }

private:
    FString Name;
    UClass* Outer;
    uint32 Flags;
    std::vector<FParamInfo> Params;
    FNativeThunk Native;
};

// A reflected multicast event property of a class.
class FDelegateProperty
{
public:
    FString Name;
    UFunction* Signature = nullptr;
    uint64 PropertyFlags = CPF_BlueprintAssignable;
    std::function<FMulticastScriptDelegate*(UObject*)> Accessor;

    FMulticastScriptDelegate* GetDelegate(UObject* Object) const
    {
        return Object ? Accessor(Object) : nullptr;
    }
};

class UEnum
{
public:
    UEnum(FString InName, UPackage* InPackage) : Name(std::move(InName)), Package(InPackage) {}
    const FString& GetName() const { return Name; }
    UPackage* GetPackage() const { return Package; }
    int32 NumEnums() const { return static_cast<int32>(Entries.size()); }
    // "EName::E_X"
    FString GetNameByIndex(int32 Index) const { return Entries.at(size_t(Index)).first; }
    int64 GetValueByIndex(int32 Index) const { return Entries.at(size_t(Index)).second; }
    // Accepts the full name or the short one; -1 when absent.
    int64 GetValueByName(const FString& EntryName) const;
    FString GetNameByValue(int64 Value) const;
    void AddEntry(const FString& ShortName, int64 Value)
    {
        Entries.emplace_back(Name + u"::" + ShortName, Value);
    }

private:
    FString Name;
    UPackage* Package;
    std::vector<std::pair<FString, int64>> Entries;
};

class UScriptStruct
{
public:
    UScriptStruct(FString InName, FString InNativeName, size_t InSize, UPackage* InPackage,
                  std::function<std::any()> InMakeDefault)
        : Name(std::move(InName)), NativeName(std::move(InNativeName)), Size(InSize), Package(InPackage),
          MakeDefault(std::move(InMakeDefault))
    {
    }
    const FString& GetName() const { return Name; }
    const FString& GetNativeName() const { return NativeName; }
    size_t GetStructureSize() const { return Size; }
    UPackage* GetPackage() const { return Package; }
    std::any MakeDefaultValue() const { return MakeDefault(); }

private:
    FString Name;
    FString NativeName;
    size_t Size;
    UPackage* Package;
    std::function<std::any()> MakeDefault;
};

class UClass
{
public:
    UClass(FString InName, UClass* InSuper, UPackage* InPackage)
        : Name(std::move(InName)), Super(InSuper), Package(InPackage)
    {
    }

    const FString& GetName() const { return Name; } // native name without the leading U
    UClass* GetSuperClass() const { return Super; }
    UPackage* GetPackage() const { return Package; }
    bool IsChildOf(const UClass* Other) const;

    // The native table: functions in registration order (signatures excluded).
    const std::vector<UFunction*>& GetNativeFunctions() const { return NativeFunctions; }
    // The function list: functions and signatures declared in this class, sorted by name.
    std::vector<UFunction*> GetFunctionList() const;
    // Looks up a function or signature of this class or its bases by name (exact case).
    UFunction* FindFunctionByName(const FString& FunctionName) const;
    const std::vector<FDelegateProperty*>& GetDelegateProperties() const { return Properties; }
    FDelegateProperty* FindDelegateProperty(const FString& PropertyName) const;

    UObject* GetDefaultObject() const { return DefaultObject; }
    // Makes a new object of this class through the object factory.
    UObject* CreateObject(EObjectFlags Flags = RF_NoFlags) const
    {
        return Factory ? Factory(Flags) : nullptr;
    }

    // Registration.
    UFunction* AddFunction(const FString& FunctionName, uint32 Flags);
    UFunction* AddSignature(const FString& SignatureName);
    FDelegateProperty* AddDelegateProperty(const FString& PropertyName, UFunction* Signature,
                                           std::function<FMulticastScriptDelegate*(UObject*)> Accessor);
    void SetFactory(std::function<UObject*(EObjectFlags)> InFactory) { Factory = std::move(InFactory); }
    void SetSuper(UClass* InSuper) { Super = InSuper; }
    void SetPackage(UPackage* InPackage) { Package = InPackage; }
    void SetDefaultObject(UObject* Object) { DefaultObject = Object; }

private:
    FString Name;
    UClass* Super;
    UPackage* Package;
    std::vector<std::unique_ptr<UFunction>> OwnedFunctions;
    std::vector<UFunction*> NativeFunctions;
    std::vector<UFunction*> Signatures;
    // Looked up by a view of the name, without making a key.
    struct FNameHash
    {
        using is_transparent = void;
        size_t operator()(std::u16string_view Name) const { return std::hash<std::u16string_view>{}(Name); }
    };
    std::unordered_map<std::u16string, UFunction*, FNameHash, std::equal_to<>>
        FunctionsByName; // this class's functions and signatures
    std::vector<std::unique_ptr<FDelegateProperty>> OwnedProperties;
    std::vector<FDelegateProperty*> Properties;
    std::function<UObject*(EObjectFlags)> Factory;
    UObject* DefaultObject = nullptr;
};

class UPackage
{
public:
    explicit UPackage(FString InName) : Name(std::move(InName)) {}
    const FString& GetName() const { return Name; }
    const std::vector<UClass*>& GetClasses() const { return Classes; }
    const std::vector<UEnum*>& GetEnums() const { return Enums; }
    const std::vector<UScriptStruct*>& GetStructs() const { return Structs; }
    // The event signatures of the package's classes.
    const std::vector<UFunction*>& GetSingletons() const { return Singletons; }
    bool IsCompiledIn() const { return true; }

    UClass* FindClass(const FString& ClassName) const;
    UEnum* FindEnum(const FString& EnumName) const;
    UScriptStruct* FindStruct(const FString& StructName) const;

    // Registration.
    void AddClass(UClass* C) { Classes.push_back(C); }
    void AddEnum(UEnum* E) { Enums.push_back(E); }
    void AddStruct(UScriptStruct* S) { Structs.push_back(S); }
    void AddSingleton(UFunction* F) { Singletons.push_back(F); }

private:
    FString Name;
    std::vector<UClass*> Classes;
    std::vector<UEnum*> Enums;
    std::vector<UScriptStruct*> Structs;
    std::vector<UFunction*> Singletons;
};

// Process-wide registry of packages and their types. Registration is queued by
// static initialisers and carried out by the engine's start-up
// (FReflection::ProcessDeferredRegistrations); after that it does not change,
// except for classes that tests register themselves.
namespace FReflection
{
UPackage* FindOrCreatePackage(const FString& PackageName);
UPackage* FindPackage(const FString& PackageName);
std::vector<UPackage*> GetPackages();
// "/Script/Pkg.ClassName" or a bare class name.
UClass* FindClass(const FString& Path);
UEnum* FindEnum(const FString& EnumName);

// Queues a registration step; runs at once when start-up has already processed the queue.
void EnqueueRegistration(std::function<void()> Step);
// Runs every queued step, in order.
void ProcessDeferredRegistrations();
bool HasProcessedRegistrations();
// Class records made by StaticClass, in first-use order; the engine constructs their default objects.
std::vector<UClass*> GetAllClasses();
UClass* DeclareClass(const FString& Name);
UEnum* AddEnum(const FString& PackageName, const FString& EnumName);
} // namespace FReflection

// ---------------------------------------------------------------------------
// Registration API

namespace ZvReflect
{
struct FParamSpec
{
    const char* Name;
    EParamDir Dir = EParamDir::In;
};
inline FParamSpec In(const char* Name)
{
    return {Name, EParamDir::In};
}
inline FParamSpec ConstIn(const char* Name)
{
    return {Name, EParamDir::ConstIn};
}
inline FParamSpec ConstRefIn(const char* Name)
{
    return {Name, EParamDir::ConstRefIn};
}
inline FParamSpec Out(const char* Name)
{
    return {Name, EParamDir::Out};
}

[[noreturn]] void RegistrationError(const FString& What);
uint64 FlagsFor(EParamDir Dir);

template <typename A> void CheckDirection(const FString& Where, EParamDir Dir)
{
    constexpr bool IsRef = std::is_lvalue_reference_v<A>;
    constexpr bool IsConstRef = IsRef && std::is_const_v<std::remove_reference_t<A>>;
    const bool Ok = Dir == EParamDir::Out          ? (IsRef && !IsConstRef)
                    : Dir == EParamDir::ConstRefIn ? IsConstRef
                                                   : !IsRef;
    if (!Ok)
        RegistrationError(Where + u": parameter direction does not match its native type");
}

template <typename... A> void AddParams(UFunction* F, std::initializer_list<FParamSpec> Specs)
{
    if (Specs.size() != sizeof...(A))
        RegistrationError(F->GetName() + u": parameter count does not match the native signature");
    const FParamSpec* S = Specs.begin();
    (void)S;
    (
        [&]
        {
            CheckDirection<A>(F->GetName() + u"." + FString(S->Name), S->Dir);
            F->AddParam({FString(S->Name), TReflectType<std::decay_t<A>>::Get(), S->Dir, FlagsFor(S->Dir)});
            ++S;
        }(),
        ...);
}

template <typename R> void AddReturn(UFunction* F)
{
    if constexpr (!std::is_void_v<R>)
        F->AddParam({FString("ReturnValue"), TReflectType<std::decay_t<R>>::Get(), EParamDir::Return,
                     FlagsFor(EParamDir::Return)});
}

// Types a block holds as themselves, so a const reference can bind to the block's value.
template <typename T>
constexpr bool HeldInBlock =
    std::is_same_v<T, bool> || std::is_same_v<T, uint8> || std::is_same_v<T, int32> ||
    std::is_same_v<T, int64> || std::is_same_v<T, float> || std::is_same_v<T, FString> ||
    std::is_same_v<T, TArray<uint8>> || std::is_same_v<T, TArray<FString>>;

// How a native call takes one argument from its block value.
enum class EArgPassing
{
    BindsToBlock, // a const reference bound to the block's value
    FromBlock,    // a by-value input built straight from the block's value
    Local,        // a local converted from the value (an output is written back after)
};

template <typename A>
constexpr EArgPassing ArgPassingFor =
    !HeldInBlock<std::decay_t<A>> ? EArgPassing::Local
    : std::is_lvalue_reference_v<A>
        ? (std::is_const_v<std::remove_reference_t<A>> ? EArgPassing::BindsToBlock : EArgPassing::Local)
        : EArgPassing::FromBlock;

// One argument of a native call, taken from its block value: a const reference
// binds to the block's storage; a by-value input is moved out of the block when
// the block hands its inputs over (bHandOver), else copied, each straight into
// the parameter; other types go through a local, and an output is written back.
template <typename A, EArgPassing Passing = ArgPassingFor<A>> struct TNativeArg
{
    using T = std::decay_t<A>;
    static constexpr bool IsOutput =
        std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;
    T Local;
    TNativeArg(FParamBlock& B, int32 I) : Local(TReflectType<T>::FromValue(B.Value(I))) {}
    template <bool bHandOver> decltype(auto) Pass()
    {
        if constexpr (IsOutput)
            return static_cast<T&>(Local);
        else
            return static_cast<T&&>(Local);
    }
    void WriteBack(FParamBlock& B, int32 I)
    {
        if constexpr (IsOutput)
            B.Value(I) = TReflectType<T>::ToValue(Local);
        else
        {
            (void)B;
            (void)I;
        }
    }
};

template <typename A> struct TNativeArg<A, EArgPassing::BindsToBlock>
{
    using T = std::decay_t<A>;
    const T& Bound;
    TNativeArg(FParamBlock& B, int32 I) : Bound(std::get<T>(B.Value(I))) {}
    template <bool bHandOver> const T& Pass() { return Bound; }
    void WriteBack(FParamBlock&, int32) {}
};

template <typename A> struct TNativeArg<A, EArgPassing::FromBlock>
{
    using T = std::decay_t<A>;
    T& Held;
    TNativeArg(FParamBlock& B, int32 I) : Held(std::get<T>(B.Value(I))) {}
    template <bool bHandOver> decltype(auto) Pass()
    {
        if constexpr (bHandOver)
            return static_cast<T&&>(Held);
        else
            return static_cast<const T&>(Held);
    }
    void WriteBack(FParamBlock&, int32) {}
};

// Takes the arguments from the block, calls, and writes outputs and the result back.
template <bool bHandOver, typename Call, typename R, typename... A, size_t... I>
void CallWithArgs(Call&& Fn, FParamBlock& B, std::tuple<TNativeArg<A>...>& Args, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>)
        Fn(std::get<I>(Args).template Pass<bHandOver>()...);
    else
        B.Value(int32(sizeof...(A))) =
            TReflectType<std::decay_t<R>>::ToValue(Fn(std::get<I>(Args).template Pass<bHandOver>()...));
    (std::get<I>(Args).WriteBack(B, int32(I)), ...);
}

template <typename Call, typename R, typename... A, size_t... I>
void CallWithBlock(Call&& Fn, FParamBlock& B, std::index_sequence<I...> Seq)
{
    std::tuple<TNativeArg<A>...> Args{TNativeArg<A>(B, int32(I))...};
    constexpr bool bAnyFromBlock = ((ArgPassingFor<A> == EArgPassing::FromBlock) || ... || false);
    if constexpr (bAnyFromBlock)
        if (B.HandsOverInputs())
            return CallWithArgs<true, Call, R, A...>(Fn, B, Args, Seq);
    CallWithArgs<false, Call, R, A...>(Fn, B, Args, Seq);
}

template <typename T> class TClassBuilder
{
public:
    explicit TClassBuilder(UClass* InClass) : Class(InClass) {}
    UClass* GetClass() const { return Class; }

    template <typename C, typename R, typename... A>
    UFunction* Function(const char* Name, R (C::*Fn)(A...), uint32 Flags,
                        std::initializer_list<FParamSpec> Params)
    {
        UFunction* F = Class->AddFunction(FString(Name), Flags | FUNC_Native | FUNC_Final | FUNC_Public);
        AddParams<A...>(F, Params);
        AddReturn<R>(F);
        F->SetNative(
            [Fn, Owner = Class](UObject* Context, FParamBlock& B)
            {
                // An object of exactly the registered class needs no run-time search.
                C* Self = Context && Context->GetClass() == Owner ? static_cast<C*>(static_cast<T*>(Context))
                                                                  : dynamic_cast<C*>(Context);
                if (!Self)
                    throw std::invalid_argument("reflected call without a target object of its class");
                auto Call = [Self, Fn](auto&&... Args) -> R
                { return (Self->*Fn)(std::forward<decltype(Args)>(Args)...); };
                CallWithBlock<decltype(Call)&, R, A...>(Call, B, std::index_sequence_for<A...>{});
            });
        return F;
    }

    template <typename R, typename... A>
    UFunction* StaticFunction(const char* Name, R (*Fn)(A...), uint32 Flags,
                              std::initializer_list<FParamSpec> Params)
    {
        UFunction* F =
            Class->AddFunction(FString(Name), Flags | FUNC_Native | FUNC_Final | FUNC_Public | FUNC_Static);
        AddParams<A...>(F, Params);
        AddReturn<R>(F);
        F->SetNative(
            [Fn](UObject*, FParamBlock& B)
            {
                auto Call = [Fn](auto&&... Args) -> R { return Fn(std::forward<decltype(Args)>(Args)...); };
                CallWithBlock<decltype(Call)&, R, A...>(Call, B, std::index_sequence_for<A...>{});
            });
        return F;
    }

    // An event signature declared in this class: the parameter types are given
    // explicitly, as they would appear in a native handler.
    template <typename... A> UFunction* Signature(const char* Name, std::initializer_list<FParamSpec> Params)
    {
        UFunction* F = Class->AddSignature(FString(Name));
        AddParams<A...>(F, Params);
        return F;
    }

    template <typename D>
    FDelegateProperty* EventProperty(const char* Name, D T::*Member, UFunction* Signature)
    {
        static_assert(std::is_base_of_v<FMulticastScriptDelegate, D>);
        return Class->AddDelegateProperty(FString(Name), Signature,
                                          [Member](UObject* Object) -> FMulticastScriptDelegate*
                                          {
                                              T* Self = dynamic_cast<T*>(Object);
                                              return Self ? &(Self->*Member) : nullptr;
                                          });
    }

private:
    UClass* Class;
};

void RegisterClassRecord(UClass* Class, const FString& PackageName, UClass* Super,
                         std::function<UObject*(EObjectFlags)> Factory);
void RegisterStruct(const FString& PackageName, const FString& Name, const FString& NativeName, size_t Size,
                    std::function<std::any()> MakeDefault);
} // namespace ZvReflect

// In a class body: declares StaticClass and the native name.
#define ZV_DECLARE_CLASS(TClass, TSuperClass)                                                                \
public:                                                                                                      \
    using Super = TSuperClass;                                                                               \
    static constexpr const char* StaticClassNativeName = #TClass;                                            \
    static UClass* StaticClass();

// In one source file: defines StaticClass and queues the class's registration
// under PackageName; Body(ZvReflect::TClassBuilder<TClass>&) adds its members.
#define ZV_IMPLEMENT_CLASS(TClass, PackageName, ...)                                                         \
    UClass* TClass::StaticClass()                                                                            \
    {                                                                                                        \
        static UClass* Class = FReflection::DeclareClass(FString(&#TClass[1]));                              \
        return Class;                                                                                        \
    }                                                                                                        \
    namespace                                                                                                \
    {                                                                                                        \
    const bool ZvRegistered_##TClass = []                                                                    \
    {                                                                                                        \
        FReflection::EnqueueRegistration(                                                                    \
            []                                                                                               \
            {                                                                                                \
                UClass* Class = TClass::StaticClass();                                                       \
                ZvReflect::RegisterClassRecord(                                                              \
                    Class, FString(PackageName), TClass::Super::StaticClass(),                               \
                    [](EObjectFlags Flags)                                                                   \
                    { return static_cast<UObject*>(NewObject<TClass>(nullptr, FString(), Flags)); });        \
                ZvReflect::TClassBuilder<TClass> Builder(Class);                                             \
                (__VA_ARGS__)(Builder);                                                                      \
            });                                                                                              \
        return true;                                                                                         \
    }();                                                                                                     \
    }
