#pragma once

#include "reflection/Delegate.h"
#include "reflection/Reflection.h"

#include <initializer_list>
#include <utility>

// Queues the registration of an enumeration with exactly these enumerators.
#define ZV_IMPLEMENT_ENUM(EnumType, PackageName, ...)                                                        \
    namespace                                                                                                \
    {                                                                                                        \
    const bool ZvRegisteredEnum_##EnumType = []                                                              \
    {                                                                                                        \
        FReflection::EnqueueRegistration(                                                                    \
            []                                                                                               \
            {                                                                                                \
                UEnum* E = FReflection::AddEnum(FString(PackageName), FString(#EnumType));                   \
                for (const auto& [Name, Value] :                                                             \
                     std::initializer_list<std::pair<const char*, int64>>{__VA_ARGS__})                      \
                    E->AddEntry(FString(Name), Value);                                                       \
            });                                                                                              \
        return true;                                                                                         \
    }();                                                                                                     \
    }

// Queues the registration of a structure; its default value is T{}.
#define ZV_IMPLEMENT_STRUCT(StructType, PackageName)                                                         \
    namespace                                                                                                \
    {                                                                                                        \
    const bool ZvRegisteredStruct_##StructType = []                                                          \
    {                                                                                                        \
        FReflection::EnqueueRegistration(                                                                    \
            []                                                                                               \
            {                                                                                                \
                ZvReflect::RegisterStruct(                                                                   \
                    FString(PackageName), FString(TReflectedTypeName<StructType>::Name),                     \
                    FString(#StructType), sizeof(StructType), [] { return std::any(StructType{}); });        \
            });                                                                                              \
        return true;                                                                                         \
    }();                                                                                                     \
    }
