#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>

enum class TFieldType { ftString, ftSmallint, ftInteger, ftLargeint, ftFloat, ftDate, ftDateTime, ftTime, ftMemo, ftBlob, ftUnknown };
enum class TFieldKind { fkData, fkCalculated };

class TDataSet;

// One column of a data set. Its value is the current row's; a null value is an
// invalid QVariant. Dates are QDate, date-times QDateTime, whole numbers qint64,
// floating values double, texts QString.
class TField
{
public:
    TField(TDataSet *dataSet, QString fieldName, TFieldType dataType, int size = 0,
           TFieldKind kind = TFieldKind::fkData);

    TDataSet *DataSet() const { return m_dataSet; }
    const QString &FieldName() const { return m_fieldName; }
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return m_kind; }
    int Size() const { return m_size; }
    int Index() const { return m_index; }

    bool IsStringField() const { return m_dataType == TFieldType::ftString; }

    bool ReadOnly = false;
    bool Required = false;
    bool Currency = false; // shown in the settings' currency format

    bool IsNull() const;
    QVariant Value() const;
    QString AsString() const;  // null reads as empty text
    qint64 AsInteger() const;  // null reads as 0
    double AsFloat() const;    // null reads as 0
    QString DisplayText() const; // as the settings show it; null is empty
    // A value of this field (any row's) as DisplayText shows it; the current row stays.
    QString DisplayTextOf(const QVariant &value) const;
    bool IsNumeric() const;

    // Writing is meant for calculated fields while the data set computes a row.
    void SetValue(const QVariant &value);
    void SetAsString(const QString &value) { SetValue(value); }
    void Clear() { SetValue(QVariant()); }

private:
    friend class TDataSet;
    TDataSet *m_dataSet;
    QString m_fieldName;
    TFieldType m_dataType;
    int m_size;
    TFieldKind m_kind;
    int m_index = -1;
};

// Rows fetched into memory with typed fields and a current row. Derived data
// sets (the Firebird query) fill the rows in Open; calculated fields are
// computed once per row by OnCalcFields while the row is added.
class TDataSet : public QObject
{
    Q_OBJECT
public:
    explicit TDataSet(QObject *parent = nullptr);
    ~TDataSet() override;

    // Persistent fields are added before the data set opens.
    TField *AddField(const QString &fieldName, TFieldType dataType, int size = 0,
                     TFieldKind kind = TFieldKind::fkData);
    int FieldCount() const { return int(m_fields.size()); }
    TField *Fields(int i) const { return m_fields.at(size_t(i)).get(); }
    TField *FindField(const QString &fieldName) const; // without regard to case; nullptr when absent
    TField *FieldByName(const QString &fieldName) const; // raises EDatabaseError when absent

    bool Active() const { return m_active; }
    void Open();
    void Close();

    int RecordCount() const { return int(m_rows.size()); }
    int RecNo() const { return m_current; } // zero-based; -1 when empty
    bool Eof() const { return m_eof; }
    bool IsEmpty() const { return m_rows.empty(); }
    void First();
    void Next();
    void MoveTo(int row);

    QVariant ValueAt(int row, int fieldIndex) const;

    std::function<void(TDataSet &)> OnCalcFields;

signals:
    // After open, close and any change of the rows.
    void DataChanged();
    void CurrentChanged(int row);

protected:
    virtual void InternalOpen() {}
    virtual void InternalClose() {}

    // For derived data sets while they fetch rows.
    void ClearRows();
    // Values of the data fields in field order; calculated values are added here.
    void AppendRow(std::vector<QVariant> dataValues);
    void RemoveFields(TFieldKind kind);

private:
    friend class TField;
    std::vector<std::unique_ptr<TField>> m_fields;
    std::vector<std::vector<QVariant>> m_rows;
    std::vector<QVariant> *m_calcRow = nullptr; // the row being calculated
    int m_current = -1;
    bool m_active = false;
    bool m_eof = true;
};

class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *parent = nullptr) : QObject(parent) {}
    TDataSet *DataSet = nullptr;
};
