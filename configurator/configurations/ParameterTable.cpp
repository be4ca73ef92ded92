/*
 * Looks up parameters by key and stores their texts in vectors that run parallel to
 * kParameterTable. Each access by key goes through one index lookup, after which the same index
 * serves the table and the texts. Reading an unknown key from ParameterValues gives nothing,
 * whereas ParameterTexts and both setters throw. Defaults are not stored; they come in when an
 * integer is read.
 */
#include "configurations/ParameterTable.h"

#include "shell/TextHelpers.h"

#include <stdexcept>

namespace Quillon {

namespace {

int rowIndex(const QString& key) {
    return Parameter_Index(key.toStdString());
}

// For callers to whom an unknown key is a programming error; it keeps the -1 of a failed lookup
// from becoming a vector index.
int knownRowIndex(const QString& key) {
    const int index = rowIndex(key);
    if (index < 0)
        throw std::invalid_argument("no parameter " + key.toStdString());
    return index;
}

} // namespace

const ParameterRow* Find_Parameter(const QString& key) {
    const int index = rowIndex(key);
    return index < 0 ? nullptr : &kParameterTable[index];
}

std::optional<int> Find_List_Item(const ParameterRow& row, const QString& word) {
    const int count = static_cast<int>(row.items.size());
    for (int i = 0; i < count; ++i) {
        const ListItem& item = row.items[static_cast<std::size_t>(i)];
        // Words are tried for all items before the number is: if item 0 were called "2", the word
        // "2" would give 0, not 2.
        for (const char* name : {item.name, item.shown()}) {
            if (word.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    const std::optional<std::int32_t> index = Parse_Integer(word);
    // With three items, "2" gives 2 and "3" gives nothing.
    if (index && *index >= 0 && *index < count)
        return *index;
    return std::nullopt;
}

const QString& ParameterTexts::Text(const QString& key) const {
    return texts_[static_cast<std::size_t>(knownRowIndex(key))];
}

void ParameterTexts::Set(const QString& key, const QString& text) {
    texts_[static_cast<std::size_t>(knownRowIndex(key))] = text;
}

ParameterValues ParameterValues::From_Texts(const ParameterTexts& texts) {
    ParameterValues values;
    // Both vectors have kParameterCount entries in table order, so copying by position keeps every
    // text with its key. No key is missing afterwards, not even one with an empty text.
    for (std::size_t i = 0; i < values.texts_.size(); ++i)
        values.texts_[i] = texts.In_Table_Order()[i];
    return values;
}

std::optional<QString> ParameterValues::Text(const QString& key) const {
    const int index = rowIndex(key);
    return index < 0 ? std::nullopt : texts_[static_cast<std::size_t>(index)];
}

void ParameterValues::Set(const QString& key, const QString& text) {
    texts_[static_cast<std::size_t>(knownRowIndex(key))] = text;
}

std::int32_t ParameterValues::Integer(const QString& key) const {
    const std::optional<QString> text = Text(key);
    const ParameterRow* row = Find_Parameter(key);
    const std::int32_t fallback = row ? row->fileDefault : 0;
    // With a file default of 5, a missing text and "abc" both give 5, while "7" gives 7. The range
    // is not checked here.
    return (text ? Parse_Integer(*text) : std::nullopt).value_or(fallback);
}

ParameterIntegers ParameterValues::Integers() const {
    ParameterIntegers integers;
    for (std::size_t i = 0; i < integers.values.size(); ++i)
        integers.values[i] = Integer(QLatin1String(kParameterTable[i].key));
    const std::optional<QString> tick =
        Text(QLatin1String(kGatewayTickKey.data(), kGatewayTickKey.size()));
    // Compares the text itself and not its integer, so "00" leaves the gateway on although it
    // reads as zero.
    integers.gatewayDisabled = !tick || *tick == QStringLiteral("0");
    return integers;
}

} // namespace Quillon
