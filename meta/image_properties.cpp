// Width, height and bits per pixel as tagged properties, 19 calls each.
#include "meta/meta.h"
#include "sink/output_calls.h"

namespace meta {

namespace {

constexpr uint32_t kPropertyCodeRun = 13; // SOPutCode calls inside each property's inner region
constexpr uint16_t kPropertyCode = 0x101;
constexpr uint32_t kPropertyCount = 3; // width, height, bits per pixel: mark ids they take per section

struct PropertyRecord {
    uint32_t propertyId;
    uint32_t unused; // not set by the filter; zero so nothing stale reaches the host
    uint32_t value;
};

void EmitPropertyValue(uint32_t propertyId, uint16_t count, const void* data, const sink::HostRoutines& host) {
    out::MarkBegin(host, GF_MARK_PROPERTY_CODES, propertyId, nullptr);
    out::PutCodes(host, kPropertyCode, kPropertyCodeRun);
    out::MarkEnd(host, GF_MARK_PROPERTY_CODES, propertyId);
    out::ValueKind(host, GF_PROPERTY_VALUE_KIND, 0, propertyId);
    out::ValueData(host, count, 0, data);
}

} // namespace

void EmitImageProperties(uint32_t* counter, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                         const sink::HostRoutines& host) {
    if (counter == nullptr) return;
    const uint32_t id = *counter;
    const uint32_t properties[kPropertyCount][2] = {
        {GF_PROPERTY_WIDTH, width}, {GF_PROPERTY_HEIGHT, height}, {GF_PROPERTY_BITS_PER_PIXEL, bitsPerPixel}};
    PropertyRecord record{};
    for (uint32_t i = 0; i < kPropertyCount; ++i) {
        record.propertyId = properties[i][0];
        record.value = properties[i][1];
        out::MarkBegin(host, GF_MARK_PROPERTY, id + i, &record);
        EmitPropertyValue(record.propertyId, 1, &record.value, host);
        out::MarkEnd(host, GF_MARK_PROPERTY, id + i);
    }
    *counter = id + kPropertyCount;
}

} // namespace meta
