#include "configurations/ParameterTable.h"

#include <stdexcept>

namespace Quillon {

namespace {

int rowIndex(const QString& key) {
    for (int i = 0; i < kParameterCount; ++i) {
        if (key == QLatin1String(kParameterTable[i].key))
            return i;
    }
    return -1;
}

int knownRowIndex(const QString& key) {
    const int index = rowIndex(key);
    if (index < 0)
        throw std::invalid_argument("no parameter " + key.toStdString());
    return index;
}

} // namespace

namespace Record {

void Port(Parameter_Record& r, std::int32_t value, const ParameterFile&) {
    r.Eth_PORT = r.Eth_PORT_2 = Low16(value);
}

void Rate(Parameter_Record& r, std::int32_t value, const ParameterFile&) {
    switch (value) {
    case 0:
        r.DeviceNet_Rate_2 = 125000;
        break;
    case 1:
        r.DeviceNet_Rate_2 = 250000;
        break;
    default:
        r.DeviceNet_Rate_2 = 500000;
    }
    r.DeviceNet_Rate = r.DeviceNet_Rate_2;
}

} // namespace Record

const ParameterRow* Find_Parameter(const QString& key) {
    const int index = rowIndex(key);
    return index < 0 ? nullptr : &kParameterTable[index];
}

const QString& ParameterTexts::Text(const QString& key) const {
    return texts_[static_cast<std::size_t>(knownRowIndex(key))];
}

void ParameterTexts::Set(const QString& key, const QString& text) {
    texts_[static_cast<std::size_t>(knownRowIndex(key))] = text;
}

} // namespace Quillon
