#include "reflection/Reflection.h"

#include "reflection/Delegate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace
{
struct FRegistryState
{
    std::recursive_mutex Mutex; // guards everything below
    std::vector<std::unique_ptr<UPackage>> Packages;
    std::vector<std::unique_ptr<UClass>> Classes;
    std::vector<std::unique_ptr<UEnum>> Enums;
    std::vector<std::unique_ptr<UScriptStruct>> Structs;
    std::vector<std::function<void()>> Deferred;
    bool Processed = false;
};

FRegistryState& State()
{
    static FRegistryState* S = new FRegistryState; // lives for the whole process
    return *S;
}

FValue DefaultValue(const FPropertyType& Type)
{
    switch (Type.Kind)
    {
    case EPropertyKind::Bool:
        return FValue(std::in_place_type<bool>, false);
    case EPropertyKind::Byte:
    case EPropertyKind::Enum:
        return FValue(std::in_place_type<uint8>, uint8(0));
    case EPropertyKind::Int:
        return FValue(std::in_place_type<int32>, 0);
    case EPropertyKind::Int64:
        return FValue(std::in_place_type<int64>, int64(0));
    case EPropertyKind::Float:
        return FValue(std::in_place_type<float>, 0.0f);
    case EPropertyKind::Str:
        return FValue(std::in_place_type<FString>);
    case EPropertyKind::Array:
        if (Type.InnerKind == EPropertyKind::Str)
            return FValue(std::in_place_type<TArray<FString>>);
        return FValue(std::in_place_type<TArray<uint8>>);
    case EPropertyKind::Object:
        return FValue(std::in_place_type<UObject*>, nullptr);
    case EPropertyKind::Struct:
        for (UPackage* P : FReflection::GetPackages())
            if (UScriptStruct* S = P->FindStruct(Type.TypeName))
                return FValue(std::in_place_type<std::any>, S->MakeDefaultValue());
        return FValue(std::in_place_type<std::any>);
    }
    return FValue();
}

// Which alternative of FValue holds a value of Type.
size_t ValueIndexFor(const FPropertyType& Type)
{
    switch (Type.Kind)
    {
    case EPropertyKind::Bool:
        return 1;
    case EPropertyKind::Byte:
    case EPropertyKind::Enum:
        return 2;
    case EPropertyKind::Int:
        return 3;
    case EPropertyKind::Float:
        return 4;
    case EPropertyKind::Str:
        return 5;
    case EPropertyKind::Array:
        return Type.InnerKind == EPropertyKind::Str ? 7 : 6;
    case EPropertyKind::Object:
        return 8;
    case EPropertyKind::Struct:
        return 9;
    case EPropertyKind::Int64:
        return 10;
    }
    return 0;
}

bool Compatible(const FPropertyType& Declared, const FPropertyType& Given)
{
    if (Declared == Given)
        return true;
    // Enumerations may be given as their byte; objects as any class (checked on use).
    if (Declared.Kind == EPropertyKind::Enum && Given.Kind == EPropertyKind::Byte)
        return true;
    if (Declared.Kind == EPropertyKind::Object && Given.Kind == EPropertyKind::Object)
        return true;
    return false;
}
} // namespace

FString FPropertyType::Describe() const
{
    switch (Kind)
    {
    case EPropertyKind::Bool:
        return u"bool";
    case EPropertyKind::Byte:
        return u"uint8";
    case EPropertyKind::Int:
        return u"int32";
    case EPropertyKind::Int64:
        return u"int64";
    case EPropertyKind::Float:
        return u"float";
    case EPropertyKind::Str:
        return u"FString";
    case EPropertyKind::Array:
        return InnerKind == EPropertyKind::Str ? u"TArray<FString>" : u"TArray<uint8>";
    case EPropertyKind::Object:
        return FString(u"U") + TypeName + u"*";
    case EPropertyKind::Enum:
    case EPropertyKind::Struct:
        return TypeName;
    }
    return FString();
}

// --- FParamBlock ------------------------------------------------------------

FParamBlock::FParamBlock(const UFunction* InFunction) : Function(InFunction)
{
    if (!Function)
        return;
    const std::vector<FParamInfo>& Params = Function->GetParams();
    Fill(int32(Params.size()), [&](int32 I) { return DefaultValue(Params[size_t(I)].Type); });
}

FParamBlock::FParamBlock(const UFunction* InFunction, std::span<const FValue> InValues) : Function(InFunction)
{
    Fill(int32(InValues.size()), [&](int32 I) { return InValues[size_t(I)]; });
    CheckLayout();
}

FParamBlock::FParamBlock(const FParamBlock& Other)
{
    CopyFrom(Other);
}

FParamBlock::FParamBlock(FParamBlock&& Other) noexcept
{
    TakeFrom(Other);
}

FParamBlock& FParamBlock::operator=(const FParamBlock& Other)
{
    if (this != &Other)
    {
        FParamBlock Copy(Other);
        Reset();
        TakeFrom(Copy);
    }
    return *this;
}

FParamBlock& FParamBlock::operator=(FParamBlock&& Other) noexcept
{
    if (this != &Other)
    {
        Reset();
        TakeFrom(Other);
    }
    return *this;
}

void FParamBlock::CopyFrom(const FParamBlock& Other)
{
    Function = Other.Function;
    bHandOverInputs = Other.bHandOverInputs;
    const FValue* From = Other.Data();
    Fill(Other.Count, [&](int32 I) { return From[I]; });
}

void FParamBlock::TakeFrom(FParamBlock& Other) noexcept
{
    // This holds no values.
    Function = Other.Function;
    bHandOverInputs = Other.bHandOverInputs;
    if (Other.Count <= InlineValues)
    {
        FValue* From = Other.InlineData();
        for (int32 I = 0; I < Other.Count; ++I)
        {
            ::new (static_cast<void*>(InlineData() + I)) FValue(std::move(From[I]));
            From[I].~FValue();
        }
    }
    else
        Overflow = std::move(Other.Overflow);
    Count = std::exchange(Other.Count, 0);
    Other.Overflow.clear();
}

void FParamBlock::CheckLayout() const
{
    const size_t Expected = Function ? Function->GetParams().size() : 0;
    if (size_t(Count) != Expected)
        throw std::invalid_argument("parameter block of " + std::to_string(Count) + " values for " +
                                    (Function ? Function->GetName().ToUtf8() : std::string("no function")));
    for (size_t I = 0; I < Expected; ++I)
    {
        if (Data()[I].index() != ValueIndexFor(Function->GetParams()[I].Type))
            throw std::invalid_argument("parameter " + Function->GetParams()[I].Name.ToUtf8() + " of " +
                                        Function->GetName().ToUtf8() + " has the wrong type");
    }
}

int32 FParamBlock::IndexOf(const FString& Name) const
{
    const int32 Index = Function ? Function->ParamIndex(Name) : -1;
    if (Index < 0)
        throw std::invalid_argument("no parameter named " + Name.ToUtf8() +
                                    (Function ? " in " + Function->GetName().ToUtf8() : std::string()));
    return Index;
}

void FParamBlock::SetValue(const FString& Name, const FPropertyType& Type, FValue V)
{
    const int32 Index = IndexOf(Name);
    const FParamInfo& Info = Function->GetParams()[size_t(Index)];
    if (!Compatible(Info.Type, Type))
        throw std::invalid_argument("parameter " + Name.ToUtf8() + " is " + Info.Type.Describe().ToUtf8() +
                                    ", not " + Type.Describe().ToUtf8());
    Data()[Index] = std::move(V);
}

const FValue& FParamBlock::GetValue(const FString& Name, const FPropertyType& Type) const
{
    const int32 Index = IndexOf(Name);
    const FParamInfo& Info = Function->GetParams()[size_t(Index)];
    if (!Compatible(Info.Type, Type))
        throw std::invalid_argument("parameter " + Name.ToUtf8() + " is " + Info.Type.Describe().ToUtf8() +
                                    ", not " + Type.Describe().ToUtf8());
    return Data()[Index];
}

uint8 FParamBlock::GetEnumByte(const FString& Name) const
{
    return std::get<uint8>(Data()[IndexOf(Name)]);
}

// --- UFunction --------------------------------------------------------------

const FParamInfo* UFunction::FindParam(const FString& ParamName) const
{
    const int32 I = ParamIndex(ParamName);
    return I < 0 ? nullptr : &Params[size_t(I)];
}

int32 UFunction::ParamIndex(const FString& ParamName) const
{
    for (size_t I = 0; I < Params.size(); ++I)
        if (Params[I].Name == ParamName)
            return int32(I);
    return -1;
}

void UFunction::AddParam(FParamInfo Info)
{
    if (Info.Dir == EParamDir::Out || Info.Dir == EParamDir::ConstRefIn)
        Flags |= FUNC_HasOutParms;
    Params.push_back(std::move(Info));
}

void UFunction::Invoke(UObject* Target, FParamBlock& Params) const
{
    if (Params.GetFunction() != this && Params.Num() != int32(this->Params.size()))
        throw std::invalid_argument("parameter block does not fit " + Name.ToUtf8());
    if (Native)
        Native((Flags & FUNC_Static) ? nullptr : Target, Params);
}

bool UFunction::TakesBlockOf(const FParamBlock& Block) const
{
    if (Block.Num() != int32(Params.size()))
        return false;
    for (size_t I = 0; I < Params.size(); ++I)
    {
        const EParamDir Dir = Params[I].Dir;
        if (Dir == EParamDir::Out || Dir == EParamDir::Return ||
            Block.Value(int32(I)).index() != ValueIndexFor(Params[I].Type))
            return false;
    }
    return true;
}

// --- UClass -----------------------------------------------------------------

bool UClass::IsChildOf(const UClass* Other) const
{
    for (const UClass* C = this; C; C = C->Super)
        if (C == Other)
            return true;
    return false;
}

std::vector<UFunction*> UClass::GetFunctionList() const
{
    std::vector<UFunction*> List = NativeFunctions;
    List.insert(List.end(), Signatures.begin(), Signatures.end());
    std::sort(List.begin(), List.end(),
              [](UFunction* A, UFunction* B) { return A->GetName() < B->GetName(); });
    return List;
}

UFunction* UClass::FindFunctionByName(const FString& FunctionName) const
{
    for (const UClass* C = this; C; C = C->Super)
    {
        const auto Found = C->FunctionsByName.find(FunctionName.View());
        if (Found != C->FunctionsByName.end())
            return Found->second;
    }
    return nullptr;
}

FDelegateProperty* UClass::FindDelegateProperty(const FString& PropertyName) const
{
    for (const UClass* C = this; C; C = C->Super)
        for (FDelegateProperty* P : C->Properties)
            if (P->Name == PropertyName)
                return P;
    return nullptr;
}

UFunction* UClass::AddFunction(const FString& FunctionName, uint32 Flags)
{
    OwnedFunctions.push_back(std::make_unique<UFunction>(FunctionName, this, Flags));
    NativeFunctions.push_back(OwnedFunctions.back().get());
    FunctionsByName.emplace(FunctionName.Str(), NativeFunctions.back());
    return NativeFunctions.back();
}

UFunction* UClass::AddSignature(const FString& SignatureName)
{
    OwnedFunctions.push_back(std::make_unique<UFunction>(
        SignatureName, this, FUNC_Public | FUNC_Delegate | FUNC_MulticastDelegate));
    Signatures.push_back(OwnedFunctions.back().get());
    FunctionsByName.emplace(SignatureName.Str(), Signatures.back());
    if (Package)
        Package->AddSingleton(Signatures.back());
    return Signatures.back();
}

FDelegateProperty* UClass::AddDelegateProperty(const FString& PropertyName, UFunction* Signature,
                                               std::function<FMulticastScriptDelegate*(UObject*)> Accessor)
{
    auto P = std::make_unique<FDelegateProperty>();
    P->Name = PropertyName;
    P->Signature = Signature;
    P->Accessor = std::move(Accessor);
    OwnedProperties.push_back(std::move(P));
    Properties.push_back(OwnedProperties.back().get());
    return Properties.back();
}

// --- UEnum, UPackage --------------------------------------------------------

int64 UEnum::GetValueByName(const FString& EntryName) const
{
    for (const auto& [Full, Value] : Entries)
        if (Full == EntryName || Full == Name + u"::" + EntryName)
            return Value;
    return -1;
}

FString UEnum::GetNameByValue(int64 Value) const
{
    for (const auto& [Full, V] : Entries)
        if (V == Value)
            return Full;
    return FString();
}

UClass* UPackage::FindClass(const FString& ClassName) const
{
    for (UClass* C : Classes)
        if (C->GetName() == ClassName)
            return C;
    return nullptr;
}

UEnum* UPackage::FindEnum(const FString& EnumName) const
{
    for (UEnum* E : Enums)
        if (E->GetName() == EnumName)
            return E;
    return nullptr;
}

UScriptStruct* UPackage::FindStruct(const FString& StructName) const
{
    for (UScriptStruct* S : Structs)
        if (S->GetName() == StructName)
            return S;
    return nullptr;
}

// --- Registry ---------------------------------------------------------------

namespace FReflection
{
UPackage* FindPackage(const FString& PackageName)
{
    auto& S = State();
    std::lock_guard Lock(S.Mutex);
    for (auto& P : S.Packages)
        if (P->GetName() == PackageName)
            return P.get();
    return nullptr;
}

UPackage* FindOrCreatePackage(const FString& PackageName)
{
    auto& S = State();
    std::lock_guard Lock(S.Mutex);
    if (UPackage* P = FindPackage(PackageName))
        return P;
    S.Packages.push_back(std::make_unique<UPackage>(PackageName));
    return S.Packages.back().get();
}

std::vector<UPackage*> GetPackages()
{
    auto& S = State();
    std::lock_guard Lock(S.Mutex);
    std::vector<UPackage*> Out;
    for (auto& P : S.Packages)
        Out.push_back(P.get());
    return Out;
}

UClass* FindClass(const FString& Path)
{
    const int32 Dot = Path.Find(u".", ESearchCase::CaseSensitive, ESearchDir::FromEnd);
    if (Dot >= 0)
    {
        UPackage* P = FindPackage(Path.Left(Dot));
        return P ? P->FindClass(Path.Mid(Dot + 1)) : nullptr;
    }
    for (UPackage* P : GetPackages())
        if (UClass* C = P->FindClass(Path))
            return C;
    return nullptr;
}

UEnum* FindEnum(const FString& EnumName)
{
    for (UPackage* P : GetPackages())
        if (UEnum* E = P->FindEnum(EnumName))
            return E;
    return nullptr;
}

void EnqueueRegistration(std::function<void()> Step)
{
    auto& S = State();
    std::unique_lock Lock(S.Mutex);
    if (S.Processed)
    {
        Lock.unlock();
        Step();
        return;
    }
    S.Deferred.push_back(std::move(Step));
}

void ProcessDeferredRegistrations()
{
    auto& S = State();
    std::vector<std::function<void()>> Steps;
    {
        std::lock_guard Lock(S.Mutex);
        Steps.swap(S.Deferred);
        S.Processed = true;
    }
    for (auto& Step : Steps)
        Step();
}

bool HasProcessedRegistrations()
{
    auto& S = State();
    std::lock_guard Lock(S.Mutex);
    return S.Processed;
}

UClass* DeclareClass(const FString& Name)
{
    auto& S = State();
    std::lock_guard Lock(S.Mutex);
    S.Classes.push_back(std::make_unique<UClass>(Name, nullptr, nullptr));
    return S.Classes.back().get();
}

std::vector<UClass*> GetAllClasses()
{
    auto& S = State();
    std::lock_guard Lock(S.Mutex);
    std::vector<UClass*> Out;
    for (auto& C : S.Classes)
        if (C->GetPackage())
            Out.push_back(C.get());
    return Out;
}

UEnum* AddEnum(const FString& PackageName, const FString& EnumName)
{
    auto& S = State();
    std::lock_guard Lock(S.Mutex);
    UPackage* P = FindOrCreatePackage(PackageName);
    S.Enums.push_back(std::make_unique<UEnum>(EnumName, P));
    P->AddEnum(S.Enums.back().get());
    return S.Enums.back().get();
}
} // namespace FReflection

namespace ZvReflect
{
void RegistrationError(const FString& What)
{
    std::fprintf(stderr, "reflection registration error: %s\n", What.ToUtf8().c_str());
    std::abort();
}

uint64 FlagsFor(EParamDir Dir)
{
    switch (Dir)
    {
    case EParamDir::In:
        return CPF_Parm;
    case EParamDir::ConstIn:
        return CPF_Parm | CPF_ConstParm;
    case EParamDir::ConstRefIn:
        return CPF_Parm | CPF_ConstParm | CPF_ReferenceParm | CPF_OutParm;
    case EParamDir::Out:
        return CPF_Parm | CPF_OutParm;
    case EParamDir::Return:
        return CPF_Parm | CPF_OutParm | CPF_ReturnParm;
    }
    return CPF_Parm;
}

void RegisterClassRecord(UClass* Class, const FString& PackageName, UClass* Super,
                         std::function<UObject*(EObjectFlags)> Factory)
{
    UPackage* P = FReflection::FindOrCreatePackage(PackageName);
    Class->SetPackage(P);
    Class->SetSuper(Super == Class ? nullptr : Super);
    Class->SetFactory(std::move(Factory));
    P->AddClass(Class);
}

void RegisterStruct(const FString& PackageName, const FString& Name, const FString& NativeName, size_t Size,
                    std::function<std::any()> MakeDefault)
{
    auto& S = State();
    std::lock_guard Lock(S.Mutex);
    UPackage* P = FReflection::FindOrCreatePackage(PackageName);
    S.Structs.push_back(std::make_unique<UScriptStruct>(Name, NativeName, Size, P, std::move(MakeDefault)));
    P->AddStruct(S.Structs.back().get());
}
} // namespace ZvReflect

// The root class.
UClass* UObject::StaticClass()
{
    static UClass* Class = []
    {
        UClass* C = FReflection::DeclareClass(u"Object");
        ZvReflect::RegisterClassRecord(C, u"/Script/CoreUObject", nullptr, nullptr);
        return C;
    }();
    return Class;
}

static_assert(std::is_same_v<std::variant_alternative_t<1, FValue>, bool> &&
                  std::is_same_v<std::variant_alternative_t<2, FValue>, uint8> &&
                  std::is_same_v<std::variant_alternative_t<3, FValue>, int32> &&
                  std::is_same_v<std::variant_alternative_t<4, FValue>, float> &&
                  std::is_same_v<std::variant_alternative_t<5, FValue>, FString> &&
                  std::is_same_v<std::variant_alternative_t<6, FValue>, TArray<uint8>> &&
                  std::is_same_v<std::variant_alternative_t<7, FValue>, TArray<FString>> &&
                  std::is_same_v<std::variant_alternative_t<8, FValue>, UObject*> &&
                  std::is_same_v<std::variant_alternative_t<9, FValue>, std::any> &&
                  std::is_same_v<std::variant_alternative_t<10, FValue>, int64>,
              "ValueIndexFor follows the order of FValue");
