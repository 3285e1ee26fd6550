#pragma once

// Registers every type that crosses threads in queued signals and queued
// calls by name. Secrets cross as (char*, size_t): both are registered under
// their real types, so a queued password arrives with its exact length.
class MetaTypes
{
public:
    static void registerAll();
};
