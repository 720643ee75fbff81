// The registry's records in memory, kept compact (see TZLBArchive::TRegistry).
#include "Internal.h"

#include <cstring>

namespace zlb {

namespace {

constexpr size_t kNumbersAt = 2 * sizeof(TShortString);

// The bytes of a short string up to its last one that is not zero: its length and text,
// and whatever a writer left behind them.
size_t SignificantBytes(const TShortString& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&text);
    size_t count = sizeof(TShortString);
    while (count > 0 && bytes[count - 1] == 0)
        --count;
    return count;
}

} // namespace

void TZLBArchive::TRegistry::clear() {
    fPlaces.clear();
    fText.clear();
}

TZLBArchive::TRegistry::TPlace TZLBArchive::TRegistry::Store(const TZLBFileRec& item) {
    TPlace place{};
    std::memcpy(place.numbers, reinterpret_cast<const uint8_t*>(&item) + kNumbersAt, sizeof(place.numbers));
    const auto* path = reinterpret_cast<const uint8_t*>(&item.path);
    place.pathBytes = static_cast<uint16_t>(SignificantBytes(item.path));
    // Entries of one folder usually follow each other: their folder is kept once.
    const TPlace* before = fPlaces.empty() ? nullptr : &fPlaces.back();
    if (before != nullptr && before->pathBytes == place.pathBytes &&
        std::memcmp(fText.data() + before->pathAt, path, place.pathBytes) == 0) {
        place.pathAt = before->pathAt;
    } else {
        place.pathAt = static_cast<uint32_t>(fText.size());
        fText.insert(fText.end(), path, path + place.pathBytes);
    }
    const auto* name = reinterpret_cast<const uint8_t*>(&item.name);
    place.nameBytes = static_cast<uint16_t>(SignificantBytes(item.name));
    place.nameAt = static_cast<uint32_t>(fText.size());
    fText.insert(fText.end(), name, name + place.nameBytes);
    return place;
}

TZLBFileRec TZLBArchive::TRegistry::operator[](size_t index) const {
    const TPlace& place = fPlaces[index];
    TZLBFileRec item{};
    std::memcpy(&item.name, fText.data() + place.nameAt, place.nameBytes);
    std::memcpy(&item.path, fText.data() + place.pathAt, place.pathBytes);
    std::memcpy(reinterpret_cast<uint8_t*>(&item) + kNumbersAt, place.numbers, sizeof(place.numbers));
    return item;
}

void TZLBArchive::TRegistry::Append(const TZLBFileRec& item) { fPlaces.push_back(Store(item)); }

void TZLBArchive::TRegistry::Set(size_t index, const TZLBFileRec& item) {
    TPlace& place = fPlaces.at(index);
    const bool sameText = place.nameBytes == SignificantBytes(item.name) &&
                          place.pathBytes == SignificantBytes(item.path) &&
                          std::memcmp(fText.data() + place.nameAt, &item.name, place.nameBytes) == 0 &&
                          std::memcmp(fText.data() + place.pathAt, &item.path, place.pathBytes) == 0;
    if (sameText) {
        // An updated entry: only its numbers change.
        std::memcpy(place.numbers, reinterpret_cast<const uint8_t*>(&item) + kNumbersAt, sizeof(place.numbers));
        return;
    }
    fPlaces[index] = Store(item); // a renamed entry; its old text stays unused until cleared
}

void TZLBArchive::TRegistry::Erase(size_t index) {
    fPlaces.erase(fPlaces.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace zlb
