// The driver's record of one decoded file, freed when it goes out of scope.
#pragma once

#include <giffilter/filterhost.h>

struct OwnedDocument {
    FhDocument doc{};
    OwnedDocument() = default;
    OwnedDocument(const OwnedDocument&) = delete;
    OwnedDocument& operator=(const OwnedDocument&) = delete;
    ~OwnedDocument() { fhDocumentFree(&doc); }
};
