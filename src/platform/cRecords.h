#pragma once
// Port: the record set of one of the product's data files (".kvs"): records of
// numbered fields, walked with a cursor.
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "base/DateTime.h"

namespace korvel {

// A field's value: nothing, text, a whole number, a real number, yes/no, or a
// date, time of day, or both.
using FieldValue = std::variant<std::monostate, std::string, std::int32_t, double, bool, DateTime>;

class cRecords {
 public:
  virtual ~cRecords() = default;

  // Every operation raises RaisedError when the data file fails (it is gone,
  // damaged, or locked for longer than a writer may take).

  virtual std::int32_t RecordCount() = 0;

  // A walk from MoveFirst until Eof meets every record that existed at
  // MoveFirst and still exists when the walk reaches it, each exactly once, in
  // the order the records were added; updates and deletes during the walk,
  // here or by another process, do not disturb it.
  virtual void MoveFirst() = 0;
  virtual void MoveNext() = 0;
  // (EOF in the product's other programs; that name is the C library's end-of-file macro.)
  virtual bool Eof() = 0;

  // The current record's field `number` (from 1), with what was set and not yet
  // stored. A field never stored reads as nothing. Raises when there is no
  // current record.
  virtual FieldValue Value(std::int16_t number) = 0;
  // Reads the current record again as it is stored now, dropping what was set
  // and not stored. Answers false when another program deleted it meanwhile; it
  // is then no current record (MoveNext goes on). A walk may answer Value from
  // what it read a while ago, so whoever acts on a record's values outside the
  // file (submits a job, starts a program) calls this first.
  virtual bool Resync() = 0;

  // Changes field `number` of the current record until Update.
  virtual void SetValue(std::int16_t number, const FieldValue& value) = 0;

  // Stores the changed fields of the current record in one transaction: after a
  // crash the record is either as it was or as updated, never mixed. The record
  // stays current.
  virtual void Update() = 0;

  // Removes the current record in one transaction; the next MoveNext makes the
  // record that followed it current.
  virtual void Delete() = 0;

  // Adds a record holding `fields` (those holding nothing left out) in one
  // transaction. The walk under way does not meet it.
  virtual void AddNew(const std::map<std::int16_t, FieldValue>& fields) = 0;

  // AddNew unless a record already holds, in field `key`, the value `fields`
  // gives that field; the look and the add are one transaction, so of two
  // callers adding the same key at once exactly one adds. A key field that
  // `fields` leaves holding nothing is no key: the record is added. Answers
  // whether the record was added.
  virtual bool AddNewUnique(std::int16_t key, const std::map<std::int16_t, FieldValue>& fields) = 0;
};

}  // namespace korvel
