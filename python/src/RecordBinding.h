// SPDX-License-Identifier: Apache-2.0
// Binds a record of the library's interface that is a row of int32 fields (FSC_INIT_STRUCT,
// FSC_CROP_GEOMETRY_STRUCT, FSC_CROP_RESULT_STRUCT) as a Python class with the fields by name:
// built from the integers (positional in the struct's order, or by name, some fields under a
// second spelling too), compared field by field, shown as Name(field=value, ...), turned into a
// tuple or dict, pickled. One made by Name.__new__(Name) alone holds zeros.
#ifndef FSC_PYTHON_RECORD_BINDING_H
#define FSC_PYTHON_RECORD_BINDING_H

#include <pybind11/pybind11.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "Bindings.h"

namespace fsc_python {

template <typename Record>
struct RecordField {
    const char* name;  // the struct's own field name
    int32_t Record::*member;
    const char* doc;
};

// A second spelling a keyword may take for a field: the tools' command lines write the struct's
// dac_Inf as dac_inf.
struct RecordAlias {
    const char* alias;
    const char* field;  // the struct's own name, the canonical one
};

template <typename Record, size_t N>
class RecordBinding {
  public:
    using Fields = RecordField<Record>[N];

    RecordBinding(const char* className, const Fields& fields,
                  std::vector<RecordAlias> aliases = {})
        : name_(className), fields_(fields), aliases_(std::move(aliases)) {
        static_assert(sizeof(Record) == N * sizeof(int32_t), "a row of int32 fields, no gaps");
    }

    // The record from positional values in the struct's order and values by name (the
    // struct's names or their aliases), every field given once; TypeError for a name that is
    // neither, as Python words an unexpected keyword argument.
    Record make(const py::args& values, const py::kwargs& named) const {
        if (values.size() > N) {
            throw py::type_error(std::string(name_) + " takes " + std::to_string(N) +
                                 " fields, got " + std::to_string(values.size()));
        }
        for (const auto& item : named) {
            const std::string key = py::str(item.first);
            if (fieldIndex(key) == N) {
                throw py::type_error(std::string(name_) +
                                     "() got an unexpected keyword argument '" + key + "'");
            }
        }
        Record record = {};
        for (size_t i = 0; i < N; ++i) {
            const char* field = fields_[i].name;
            const char* alias = aliasOf(field);
            const bool byName = named.contains(field);
            const bool byAlias = alias != nullptr && named.contains(alias);
            if (byName && byAlias) {
                throw py::type_error(std::string(name_) + " got " + field + " twice (as " + field +
                                     " and " + alias + ")");
            }
            if (i < values.size() && (byName || byAlias)) {
                throw py::type_error(std::string(name_) + " got " + field + " twice");
            }
            if (i >= values.size() && !byName && !byAlias) {
                throw py::type_error(std::string(name_) + ": " + field + " is missing (" +
                                     fieldList() + ")");
            }
            const py::object value = i < values.size() ? py::object(values[i])
                                     : byName          ? py::object(named[field])
                                                       : py::object(named[alias]);
            record.*fields_[i].member = int32Argument(value, byAlias ? alias : field);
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

    // Adds the constructor, the fields (writable or read-only, each alias as a second name of
    // its field), astuple, asdict, __iter__, __repr__, __eq__ and pickling; and zeros for an
    // object that Name.__new__ made without __init__.
    void bind(py::class_<Record>& cls, bool writable) const {
        zeroFilledWithoutInit(typeid(Record));
        const RecordBinding self = *this;
        cls.def(py::init([self](const py::args& values, const py::kwargs& named) {
                    return self.make(values, named);
                }),
                (std::string(name_) + "(" + fieldList() +
                 ")\n\nThe integers in the struct's order, or by name." + aliasText())
                    .c_str());
        for (size_t i = 0; i < N; ++i) {
            const auto member = fields_[i].member;
            const char* field = fields_[i].name;
            const char* alias = aliasOf(field);
            auto get = [member](const Record& r) { return r.*member; };
            for (const char* name : {field, alias}) {
                if (name == nullptr) {
                    continue;
                }
                const std::string doc =
                    name == field ? std::string(fields_[i].doc)
                                  : std::string("The same as ") + field + " (its canonical name).";
                if (writable) {
                    cls.def_property(
                        name, get,
                        [member, name](Record& r, const py::object& value) {
                            r.*member = int32Argument(value, name);
                        },
                        doc.c_str());
                } else {
                    cls.def_property_readonly(name, get, doc.c_str());
                }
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
    // The field `name` stands for (its own or an alias), N for none.
    size_t fieldIndex(const std::string& name) const {
        for (size_t i = 0; i < N; ++i) {
            const char* alias = aliasOf(fields_[i].name);
            if (name == fields_[i].name || (alias != nullptr && name == alias)) {
                return i;
            }
        }
        return N;
    }

    const char* aliasOf(const char* field) const {
        for (const RecordAlias& a : aliases_) {
            if (strcmp(a.field, field) == 0) {
                return a.alias;
            }
        }
        return nullptr;
    }

    std::string aliasText() const {
        std::string text;
        for (const RecordAlias& a : aliases_) {
            text += std::string(text.empty() ? " Also by the tools' spellings: " : ", ") + a.alias +
                    " for " + a.field;
        }
        return text.empty() ? text : text + "; the struct's names are the canonical ones.";
    }

    std::string fieldList() const {
        std::string text;
        for (size_t i = 0; i < N; ++i) {
            text += std::string(i > 0 ? ", " : "") + fields_[i].name;
        }
        return text;
    }

    const char* name_;
    const RecordField<Record>* fields_;
    std::vector<RecordAlias> aliases_;
};

}  // namespace fsc_python

#endif  // FSC_PYTHON_RECORD_BINDING_H
