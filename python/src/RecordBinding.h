// SPDX-License-Identifier: Apache-2.0
// Binds a record of the library's interface that is a row of int32 fields (FSC_INIT_STRUCT,
// FSC_CROP_GEOMETRY_STRUCT, FSC_CROP_RESULT_STRUCT) as a Python class with the fields by name:
// built from the integers (positional in the struct's order, or by name), compared field by
// field, shown as Name(field=value, ...), turned into a tuple or dict, pickled.
#ifndef FSC_PYTHON_RECORD_BINDING_H
#define FSC_PYTHON_RECORD_BINDING_H

#include <pybind11/pybind11.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "Bindings.h"

namespace fsc_python {

template <typename Record>
struct RecordField {
    const char* name;  // the struct's own field name
    int32_t Record::*member;
    const char* doc;
};

template <typename Record, size_t N>
class RecordBinding {
  public:
    using Fields = RecordField<Record>[N];

    RecordBinding(const char* className, const Fields& fields) : name_(className), fields_(fields) {
        static_assert(sizeof(Record) == N * sizeof(int32_t), "a row of int32 fields, no gaps");
    }

    // The record from positional values in the struct's order and values by name, every field
    // given once.
    Record make(const py::args& values, const py::kwargs& named) const {
        if (values.size() > N) {
            throw py::type_error(std::string(name_) + " takes " + std::to_string(N) +
                                 " fields, got " + std::to_string(values.size()));
        }
        Record record = {};
        size_t given = 0;
        for (size_t i = 0; i < N; ++i) {
            const char* field = fields_[i].name;
            const bool byName = named.contains(field);
            if (i < values.size() && byName) {
                throw py::type_error(std::string(name_) + " got " + field + " twice");
            }
            if (i >= values.size() && !byName) {
                throw py::type_error(std::string(name_) + ": " + field + " is missing (" +
                                     fieldList() + ")");
            }
            const py::object value = i < values.size() ? py::object(values[i]) : named[field];
            record.*fields_[i].member = int32Argument(value, field);
            given += byName ? 1 : 0;
        }
        if (given != named.size()) {
            throw py::type_error(std::string(name_) + " takes only " + fieldList());
        }
        return record;
    }

    py::tuple astuple(const Record& record) const {
        py::tuple values(N);
        for (size_t i = 0; i < N; ++i) {
            values[i] = record.*fields_[i].member;
        }
        return values;
    }

    std::string repr(const Record& record) const {
        std::string text = std::string("fsc.") + name_ + "(";
        for (size_t i = 0; i < N; ++i) {
            text += std::string(i > 0 ? ", " : "") + fields_[i].name + "=" +
                    std::to_string(record.*fields_[i].member);
        }
        return text + ")";
    }

    // Adds the constructor, the fields (writable or read-only), astuple, asdict, __iter__,
    // __repr__, __eq__ and pickling.
    void bind(py::class_<Record>& cls, bool writable) const {
        const RecordBinding self = *this;
        cls.def(py::init([self](const py::args& values, const py::kwargs& named) {
                    return self.make(values, named);
                }),
                (std::string(name_) + "(" + fieldList() +
                 ")\n\nThe integers in the struct's order, or by name.")
                    .c_str());
        for (size_t i = 0; i < N; ++i) {
            const auto member = fields_[i].member;
            const char* field = fields_[i].name;
            auto get = [member](const Record& r) { return r.*member; };
            if (writable) {
                cls.def_property(
                    field, get,
                    [member, field](Record& r, const py::object& value) {
                        r.*member = int32Argument(value, field);
                    },
                    fields_[i].doc);
            } else {
                cls.def_property_readonly(field, get, fields_[i].doc);
            }
        }
        cls.def(
               "astuple", [self](const Record& r) { return self.astuple(r); },
               "astuple() -> tuple[int, ...]\n\nThe integers in the struct's order.")
            .def(
                "asdict",
                [self](const Record& r) {
                    py::dict values;
                    for (size_t i = 0; i < N; ++i) {
                        values[self.fields_[i].name] = r.*self.fields_[i].member;
                    }
                    return values;
                },
                "asdict() -> dict[str, int]\n\nThe fields by name.")
            .def("__iter__", [self](const Record& r) { return iter(self.astuple(r)); })
            .def("__len__", [](const Record&) { return N; })
            .def("__repr__", [self](const Record& r) { return self.repr(r); })
            .def(
                "__eq__",
                [](const Record& a, const Record& b) { return memcmp(&a, &b, sizeof(a)) == 0; },
                py::is_operator())
            .def(py::pickle([self](const Record& r) { return self.astuple(r); },
                            [self](const py::tuple& values) {
                                return self.make(py::args(values), py::kwargs());
                            }));
    }

  private:
    std::string fieldList() const {
        std::string text;
        for (size_t i = 0; i < N; ++i) {
            text += std::string(i > 0 ? ", " : "") + fields_[i].name;
        }
        return text;
    }

    const char* name_;
    const RecordField<Record>* fields_;
};

}  // namespace fsc_python

#endif  // FSC_PYTHON_RECORD_BINDING_H
