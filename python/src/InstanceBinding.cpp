// SPDX-License-Identifier: Apache-2.0
// fsc.Instance: one instance of the library driven through NUVFSC and FSCFeatureCtrl exactly as
// a host drives it, with the frame geometry (fsc.Geometry) and the crop rectangles
// (fsc.CropResult) as records by name. Every result is the value the interface wrote, bit for
// bit: integers as numpy int32, floats as numpy float32 (never widened through a double).
#include <fsc/AppFSC.h>
#include <fsc/NUVFSC.h>
#include <pybind11/numpy.h>
#include <string.h>

#include <string>

#include "Bindings.h"
#include "CalibrationBridge.h"
#include "RecordBinding.h"

namespace fsc_python {
namespace {

// These counts size the tables below and are template arguments of their RecordBinding. A table
// with too many rows does not compile, but one with too few compiles and ends in empty rows, so a
// new field needs its row and its count changed together.
constexpr size_t kGeometryFields = 8;
constexpr size_t kCropFields = 8;

// The order of the rows is the order of the positional arguments: in Geometry(4032, 3024, 16, 12,
// 4000, 3000, 1920, 1080), the 3024 is h_sensor_out and the 12 is y_sensor_crop. Moving a row
// changes the meaning of callers' tuples.
const RecordField<FSC_CROP_GEOMETRY_STRUCT> kGeometry[kGeometryFields] = {
    {"w_sensor_out", &FSC_CROP_GEOMETRY_STRUCT::w_sensor_out, "Width of the sensor output, px."},
    {"h_sensor_out", &FSC_CROP_GEOMETRY_STRUCT::h_sensor_out,
     "Height of the sensor output, px: the rows over which the readout time is spread."},
    {"x_sensor_crop", &FSC_CROP_GEOMETRY_STRUCT::x_sensor_crop, "Left of the sensor crop, px."},
    {"y_sensor_crop", &FSC_CROP_GEOMETRY_STRUCT::y_sensor_crop, "Top of the sensor crop, px."},
    {"w_sensor_crop", &FSC_CROP_GEOMETRY_STRUCT::w_sensor_crop, "Width of the sensor crop, px."},
    {"h_sensor_crop", &FSC_CROP_GEOMETRY_STRUCT::h_sensor_crop, "Height of the sensor crop, px."},
    {"w_input", &FSC_CROP_GEOMETRY_STRUCT::w_input, "Width of the input-domain image, px."},
    {"h_input", &FSC_CROP_GEOMETRY_STRUCT::h_input, "Height of the input-domain image, px."},
};

// The values stay in 1/256 px, as the interface writes them: a left edge of 16 px reads 4096.
const RecordField<FSC_CROP_RESULT_STRUCT> kCrop[kCropFields] = {
    {"sensorCropLeft", &FSC_CROP_RESULT_STRUCT::sensorCropLeft,
     "From the left edge of the sensor output, 1/256 px."},
    {"sensorCropTop", &FSC_CROP_RESULT_STRUCT::sensorCropTop,
     "From the top edge of the sensor output, 1/256 px."},
    {"sensorCropWidth", &FSC_CROP_RESULT_STRUCT::sensorCropWidth, "1/256 px."},
    {"sensorCropHeight", &FSC_CROP_RESULT_STRUCT::sensorCropHeight, "1/256 px."},
    {"inputCropLeft", &FSC_CROP_RESULT_STRUCT::inputCropLeft,
     "From the left edge of the input-domain image, 1/256 px."},
    {"inputCropTop", &FSC_CROP_RESULT_STRUCT::inputCropTop,
     "From the top edge of the input-domain image, 1/256 px."},
    {"inputCropWidth", &FSC_CROP_RESULT_STRUCT::inputCropWidth, "1/256 px."},
    {"inputCropHeight", &FSC_CROP_RESULT_STRUCT::inputCropHeight, "1/256 px."},
};

// One binding serves both the Python class and geometryArgument(), so a Geometry built by name and
// a tuple or dict passed in its place go by the same table of fields.
const RecordBinding<FSC_CROP_GEOMETRY_STRUCT, kGeometryFields> geometryRecord("Geometry",
                                                                              kGeometry);

// A geometry argument: a Geometry, eight integers in its order, or a dict of them by name.
FSC_CROP_GEOMETRY_STRUCT geometryArgument(const py::handle& value) {
    // A real Geometry needs no more checking of its fields and is copied out, so a later change to
    // the Python object does not reach the call under way.
    if (py::isinstance<FSC_CROP_GEOMETRY_STRUCT>(value)) {
        return value.cast<FSC_CROP_GEOMETRY_STRUCT>();
    }
    if (py::isinstance<py::dict>(value)) {
        // The dict is borrowed as keyword arguments, without a copy, so its keys have to be the
        // field names of kGeometry.
        return geometryRecord.make(py::args(), py::reinterpret_borrow<py::kwargs>(value));
    }
    // A str is a sequence too: without this test a text of eight characters would be spread into
    // eight one-character fields instead of reaching the type error below.
    if (py::isinstance<py::sequence>(value) && !py::isinstance<py::str>(value)) {
        // A list or another sequence first becomes a tuple, since py::args is one; its items are
        // then positional arguments in the order of kGeometry.
        return geometryRecord.make(py::args(py::tuple(py::reinterpret_borrow<py::object>(value))),
                                   py::kwargs());
    }
    throw py::type_error("geometry takes an fsc.Geometry, eight integers or a dict of them");
}

// Joins the three fields with dots: "1", "0" and "3", each padded with NUL bytes, give "1.0.3".
// strnlen stops at the first NUL or at the field's size, so a field filled to its last byte is
// taken whole and nothing behind it is read.
std::string versionText(const FSC_VERSION_STRUCT& version) {
    // Each field is text padded with NUL bytes, not necessarily terminated.
    auto field = [](const char* text, size_t size) {
        return std::string(text, strnlen(text, size));
    };
    return field(version.major, sizeof(version.major)) + "." +
           field(version.minor, sizeof(version.minor)) + "." +
           field(version.patch, sizeof(version.patch));
}

// Owns one library instance from construction to close() and turns Python arguments into the
// interface's records. The feature methods convert their arguments first and ask live() for the
// instance afterwards, so on a closed instance a bad argument is reported before the closed state.
// Copying is deleted because two owners would destroy the same library instance.
class Instance {
  public:
    explicit Instance(const py::object& calibration) : fsc_(NUVFSC::createInstance()) {
        // The library instance exists before the calibration is looked at. If the conversion, a
        // warning or FSCInit throws, the constructor does not finish and ~Instance() does not run,
        // so close() has to be called here before the exception goes on to Python.
        try {
            initWith(calibrationArgument(calibration, "fsc.Instance"));
        } catch (...) {
            close();
            throw;
        }
    }
    // For the module's own use (version()): no check, no warning.
    explicit Instance(const FSC_INIT_STRUCT& calibration) : fsc_(NUVFSC::createInstance()) {
        // FSCInit takes a pointer to a record that is not const, so it gets a copy and the
        // caller's calibration stays as it was.
        FSC_INIT_STRUCT record = calibration;
        checkResult(fsc_->FSCInit(&record), "FSCInit");
        calibration_ = inForce_ = calibration;
    }
    // Covers an object that Python drops without close() or a with block; after an explicit
    // close() the pointer is null and nothing happens.
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Runs FSCInit again on the same library instance. Both calibration_ and inForce_ are
    // replaced, so a ratio set by setMaxCroppedRatio() before this call no longer counts.
    void init(const py::object& calibration) {
        initWith(calibrationArgument(calibration, "Instance.init"));
    }

    void close() {
        // The null test makes a second close() do nothing, which __exit__ after an explicit
        // close(), and the destructor after either, depend on. The instance goes back through
        // destroyInstance(), the counterpart of createInstance(), not through delete.
        if (fsc_ != nullptr) {
            fsc_->destroyInstance();
            fsc_ = nullptr;
        }
    }
    bool closed() const { return fsc_ == nullptr; }
    FSC_INIT_STRUCT calibration() const { return calibration_; }  // a copy: not a view to edit

    // The library accepts any ratio; one that turns the crop cap to 1.0 (compensation off) or
    // otherwise brings a fault the calibration in force did not have is warned about first.
    void setMaxCroppedRatio(const py::object& ratio) {
        // The conversion comes first, so a value that is not a 32-bit integer leaves the library
        // and inForce_ as they were.
        FSC_DAC_TO_SCALE_STRUCT in = {int32Argument(ratio, "max_cropped_ratio")};
        // Asked for its exception alone: a closed instance has to raise before a warning is given
        // about a ratio that could not be set anyway.
        live();
        // The candidate starts from inForce_, not calibration_, so that the comparison is with the
        // ratio the library uses now. After 9000, setting 10000 brings a new fault and warns;
        // setting 10000 once more compares two equal records and finds nothing new.
        FSC_INIT_STRUCT next = inForce_;
        next.max_cropped_ratio = in.max_cropped_ratio;
        warnCalibration(newWarnings(inForce_, next));
        feature(FSC_FEATURE_SET_DAC_TO_SCALE_INFO, &in, nullptr, "feature 1");
        // Reached only when neither the warning nor the feature call threw, so inForce_ keeps
        // describing what the library accepted. calibration_ is left alone, and the calibration
        // property goes on showing the record of the last FSCInit.
        inForce_ = next;
    }

    void updateAf(const py::object& frame, const py::object& percent, const py::object& dac) {
        // The fields are filled by position: update_af(frame=10, percent=40, dac=520) gives {10,
        // 40, 520}. Braces evaluate from left to right, so with several bad arguments the first
        // one is the one reported.
        FSC_AF_UPDATE_STRUCT in = {int32Argument(frame, "frame"), int32Argument(percent, "percent"),
                                   int32Argument(dac, "dac")};
        feature(FSC_FEATURE_SET_AF_UPDATE_INFO, &in, nullptr, "feature 2");
    }

    py::array_t<int32_t> scaleList(const py::object& frame, const py::object& exposure,
                                   const py::object& geometry) {
        FSC_FRAME_INFO_STRUCT in = frameInfo(frame, exposure, geometryArgument(geometry));
        // Zeroed, so that no field is left undefined before the library writes to it.
        FSC_SCALE_LIST_STRUCT out = {};
        feature(FSC_FEATURE_GET_WARPING_RESULT_INFO, &in, &out, "feature 4");
        py::array_t<int32_t> list(FSC_SCALE_LIST_COUNT);
        // The result gets memory of its own, because out ends with this method. The byte count
        // comes from the C array, so the array above has to have the same number of int32
        // elements.
        memcpy(list.mutable_data(), out.scaleList, sizeof(out.scaleList));
        return list;
    }

    // No feature returns the boundary scales before they are turned into millionths; the
    // exported provider of the instance does (FocalScalingProvider.h), and feature 4 converts
    // exactly these.
    py::array_t<float> sliceScales(const py::object& frame, const py::object& exposure,
                                   const py::object& geometry) {
        // Goes through the same query record as features 5 and 8, so the arguments are checked and
        // picked in the same way although no feature is called here.
        const FSC_SCALE_QUERY_STRUCT q = scaleQuery(frame, exposure, geometry);
        // The interface does not show the provider; the concrete class AppFSC does. The cast is a
        // checked one: an instance of another class gives a null pointer and ends in the error
        // below instead of a wrong member access.
        auto* app = dynamic_cast<AppFSC*>(live());
        if (app == nullptr || app->provider == nullptr) {
            throw ResultError(FSC_ERR_NOT_INITIALIZED, "the instance has no provider");
        }
        float scales[FSC_SCALE_LIST_COUNT] = {};
        // The provider takes its arguments one by one, in another order than the record holds
        // them: the exposure time comes last before the output array. As there is no result code,
        // checkResult() has nothing to test here.
        app->provider->getImageScale(q.requestFrameNum, q.h_sensor_out, q.y_sensor_crop,
                                     q.h_sensor_crop, q.exposureTime_mus, scales);
        py::array_t<float> list(FSC_SCALE_LIST_COUNT);
        // Copied as bytes from float to float, so the numpy values are those the provider wrote,
        // with no rounding on the way.
        memcpy(list.mutable_data(), scales, sizeof(scales));
        return list;
    }

    py::object meanScale(const py::object& frame, const py::object& exposure,
                         const py::object& geometry) {
        FSC_SCALE_QUERY_STRUCT in = scaleQuery(frame, exposure, geometry);
        float out = 0.0f;
        feature(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &in, &out, "feature 5");
        // A numpy scalar is made because a plain Python float is a double.
        return float32Scalar(out);
    }

    py::object cropRemainRatio(const py::object& frame, const py::object& exposure,
                               const py::object& geometry) {
        FSC_SCALE_QUERY_STRUCT in = scaleQuery(frame, exposure, geometry);
        float out = 0.0f;
        feature(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &in, &out, "feature 8");
        // The number is passed on in millionths as it was written: a ratio of 0.95 comes back as
        // 950000.0, not as 0.95.
        return float32Scalar(out);
    }

    // Needs neither frame nor exposure: the geometry record itself is the feature's input, unlike
    // in frameCrop(), which joins it with both.
    FSC_CROP_RESULT_STRUCT crop(const py::object& geometry) {
        FSC_CROP_GEOMETRY_STRUCT in = geometryArgument(geometry);
        FSC_CROP_RESULT_STRUCT out = {};
        feature(FSC_FEATURE_GET_MIN_CROP_INFO, &in, &out, "feature 6");
        return out;
    }

    FSC_CROP_RESULT_STRUCT frameCrop(const py::object& frame, const py::object& exposure,
                                     const py::object& geometry) {
        const FSC_CROP_GEOMETRY_STRUCT g = geometryArgument(geometry);
        FSC_FRAME_INFO_STRUCT in = frameInfo(frame, exposure, g);
        FSC_CROP_RESULT_STRUCT out = {};
        // Does not go through feature(), whose checkResult() would see just the code: here the
        // rectangles have to travel with the error. The library writes out even when it answers
        // with a code other than FSC_OK, so out is handed to ResultError and reaches Python as the
        // error's .crop.
        const FSC_RESULT result =
            live()->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO, &in, &out);
        if (result != FSC_OK) {
            throw ResultError(result, resultText(result, "feature 3"), out);
        }
        return out;
    }

    py::object maxScale() {
        float out = 0.0f;
        // This feature takes no input record, hence the null pointer; only the output is written.
        feature(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &out, "feature 7");
        return float32Scalar(out);
    }

    std::string version() {
        FSC_VERSION_STRUCT out = {};
        feature(FSC_FEATURE_GET_VERSION, nullptr, &out, "feature 9");
        return versionText(out);
    }

  private:
    // FSCInit with a calibration, after a warning for each fault fsc-replay --check-calibration
    // finds in it (the library accepts it regardless).
    void initWith(const FSC_INIT_STRUCT& calibration) {
        // Called before the check so that a closed instance raises without giving any warnings
        // first.
        live();
        // Warnings come before FSCInit: if giving one throws, the library still runs with its
        // earlier calibration.
        warnCalibration(checkCalibration(calibration).warnings);
        FSC_INIT_STRUCT record = calibration;
        // live() is asked a second time because the warning step lies in between: if the instance
        // was closed meanwhile, this raises ValueError instead of calling through a null pointer.
        checkResult(live()->FSCInit(&record), "FSCInit");
        // Set only after FSCInit succeeded; on a failure both records keep their earlier values.
        // From here they are equal until setMaxCroppedRatio() changes inForce_.
        calibration_ = inForce_ = calibration;
    }

    // The way to the library for each call that needs an open instance: after close() the pointer
    // is null, and this turns that into a Python ValueError.
    NUVFSC* live() {
        if (fsc_ == nullptr) {
            throw py::value_error("the instance is closed");
        }
        return fsc_;
    }

    // The common path of the features: the instance has to be open, and a failing result code
    // becomes an exception in checkResult(), with what naming the feature. The pointers are
    // untyped, so the compiler does not notice a record that does not belong to the id; the caller
    // has to pair them.
    void feature(unsigned int id, void* in, void* out, const char* what) {
        checkResult(live()->FSCFeatureCtrl(id, in, out), what);
    }

    // Puts the frame number and the exposure time in front of the eight geometry values. The
    // record is filled by position, so the order of this list has to follow the declaration of
    // FSC_FRAME_INFO_STRUCT; as the members are all integers, two swapped entries would still
    // compile.
    static FSC_FRAME_INFO_STRUCT frameInfo(const py::object& frame, const py::object& exposure,
                                           const FSC_CROP_GEOMETRY_STRUCT& g) {
        return {int32Argument(frame, "frame"),
                int32Argument(exposure, "exposure_us"),
                g.w_sensor_out,
                g.h_sensor_out,
                g.x_sensor_crop,
                g.y_sensor_crop,
                g.w_sensor_crop,
                g.h_sensor_crop,
                g.w_input,
                g.h_input};
    }

    FSC_SCALE_QUERY_STRUCT scaleQuery(const py::object& frame, const py::object& exposure,
                                      const py::object& geometry) {
        // The whole geometry is converted, although three of its values are used, so a wrong entry
        // elsewhere in it is still reported. With Geometry(4032, 3024, 16, 12, 4000, 3000, 1920,
        // 1080), frame 10 and exposure 10000 the query is {10, 10000, 3024, 12, 3000}.
        const FSC_CROP_GEOMETRY_STRUCT g = geometryArgument(geometry);
        return {int32Argument(frame, "frame"), int32Argument(exposure, "exposure_us"),
                g.h_sensor_out, g.y_sensor_crop, g.h_sensor_crop};
    }

    // Owned by this object; null once close() has run, which is what closed() and live() test.
    NUVFSC* fsc_;
    // The record of the last successful FSCInit, as the calibration property returns it.
    FSC_INIT_STRUCT calibration_ = {};
    FSC_INIT_STRUCT inForce_ = {};  // calibration_ with the crop ratio of feature 1 since
};

// A method of an fsc.Instance whose __init__ ran. One made by Instance.__new__(Instance) has no
// C++ instance behind it (pybind11 would hand the method uninitialised memory): TypeError.
Instance& initialised(const py::handle& self) {
    // The test has to come before the cast, since the cast is what would give access to the
    // missing C++ object.
    if (!constructed(self)) {
        throw py::type_error(
            "fsc.Instance was not initialised (made by __new__ without __init__): create it as "
            "fsc.Instance(calibration)");
    }
    return self.cast<Instance&>();
}

// Wraps a method so that pybind11 passes self as a plain object and initialised() can test it
// before it is taken as an Instance. Given &Instance::init directly, pybind11 would do that
// conversion itself, ahead of any check. The argument types are deduced from the method, so the
// py::arg names of a binding still start at the first argument after self.
template <typename R, typename... Args>
auto guarded(R (Instance::*method)(Args...)) {
    return [method](const py::object& self, Args... args) -> R {
        return (initialised(self).*method)(args...);
    };
}

// The same for const methods, whose pointers are of another type and do not match the template
// above; closed() and calibration() need it.
template <typename R, typename... Args>
auto guarded(R (Instance::*method)(Args...) const) {
    return [method](const py::object& self, Args... args) -> R {
        return (initialised(self).*method)(args...);
    };
}

std::string libraryVersion() {
    // Feature 9 is asked of an instance, so one is made for this call from the example
    // calibration. The local object destroys it on return, also when version() throws.
    Instance instance(exampleCalibration());
    return instance.version();
}

const char* const kFrameArgs =
    "frame: the request frame number; exposure_us: the frame's exposure time in µs; "
    "geometry: a Geometry (only h_sensor_out, y_sensor_crop and h_sensor_crop change a "
    "scale).";

std::string withArgs(const char* signature, const char* text) {
    return std::string(signature) + "\n\n" + text + "\n\n" + kFrameArgs;
}

}  // namespace

// Registers the two record classes ahead of Instance, whose methods take a Geometry and return a
// CropResult, and adds the module's version() last.
void bindInstance(py::module_& module) {
    py::class_<FSC_CROP_GEOMETRY_STRUCT> geometry(module, "Geometry", R"(
The frame geometry of a query, FSC_CROP_GEOMETRY_STRUCT's eight integers by name, in pixels:

    Geometry(w_sensor_out, h_sensor_out, x_sensor_crop, y_sensor_crop,
             w_sensor_crop, h_sensor_crop, w_input, h_input)

Wherever a geometry is taken, eight integers in this order or a dict of them do as well.)");
    geometryRecord.bind(geometry, true);

    py::class_<FSC_CROP_RESULT_STRUCT> cropResult(module, "CropResult", R"(
A crop result, FSC_CROP_RESULT_STRUCT's eight integers by name, in 1/256 pixel: the sensor
rectangle (left, top, width, height) in the sensor output, then the input rectangle in the
input-domain image.)");
    // Uses the kCrop table alone; sensor and input below are added by hand, as they group four
    // fields each.
    RecordBinding<FSC_CROP_RESULT_STRUCT, kCropFields>("CropResult", kCrop).bind(cropResult, false);
    cropResult
        .def_property_readonly(
            "sensor",
            [](const FSC_CROP_RESULT_STRUCT& r) {
                // Left, top, width, height in the order of the fields, still in 1/256 px, as a new
                // tuple for each access.
                return py::make_tuple(r.sensorCropLeft, r.sensorCropTop, r.sensorCropWidth,
                                      r.sensorCropHeight);
            },
            "The sensor rectangle (left, top, width, height), 1/256 px.")
        .def_property_readonly(
            "input",
            [](const FSC_CROP_RESULT_STRUCT& r) {
                return py::make_tuple(r.inputCropLeft, r.inputCropTop, r.inputCropWidth,
                                      r.inputCropHeight);
            },
            "The input rectangle (left, top, width, height), 1/256 px.");

    // The methods are bound through guarded(), and the lambdas test self themselves, because
    // Python can make an Instance whose __init__ did not run. A new method needs one or the other.
    py::class_<Instance>(module, "Instance", R"(
One instance of the library, created and initialised as a host does it:
NUVFSC::createInstance, then FSCInit with the calibration. Every method is one call of
FSCFeatureCtrl (slice_scales excepted, see there) and returns what the interface wrote, bit for
bit: integer lists as numpy int32, scales as numpy float32.

    with fsc.Instance(fsc.Calibration.example()) as fsc_instance:
        fsc_instance.update_af(frame=10, percent=40, dac=520)
        geometry = fsc.Geometry(4032, 3024, 16, 12, 4000, 3000, 1920, 1080)
        scales = fsc_instance.scale_list(10, 10000, geometry)   # int32[19], millionths

A result code other than FSC_OK raises fsc.Error with the code; an argument that is not a
32-bit integer raises ValueError. Leaving the with block (or close()) destroys the instance.
Instances share the library's process-wide calibration globals, as on a device.)")
        .def(py::init<const py::object&>(), py::arg("calibration"),
             "Instance(calibration: Calibration)\n\nCreates an instance and runs FSCInit with "
             "the calibration; an fsc.CalibrationWarning for each fault fsc.check_calibration "
             "finds in it. TypeError for anything but an fsc.Calibration.")
        .def("init", guarded(&Instance::init), py::arg("calibration"),
             "init(calibration: Calibration) -> None\n\nFSCInit again: the new calibration, an "
             "empty lens-move history.")
        .def("close", guarded(&Instance::close),
             "close() -> None\n\nDestroys the instance (destroyInstance); idempotent.")
        .def_property_readonly("closed", guarded(&Instance::closed), "The instance was destroyed.")
        .def_property_readonly("calibration", guarded(&Instance::calibration),
                               "The calibration of the last FSCInit.")
        .def("__enter__",
             [](const py::object& self) {
                 // Checks only that __init__ ran, not that the instance is open: a with block on a
                 // closed instance is entered, and the first call into the library raises
                 // ValueError. Returning self hands out the same Python object, not a copy.
                 initialised(self);
                 return self;
             })
        .def("__exit__", [](const py::object& self, const py::object&, const py::object&,
                            const py::object&) { initialised(self).close(); })
        .def("set_max_cropped_ratio", guarded(&Instance::setMaxCroppedRatio),
             py::arg("max_cropped_ratio"),
             "set_max_cropped_ratio(max_cropped_ratio: int) -> None\n\nFeature 1: a new "
             "largest cropped ratio, in 1/10000. The library takes any ratio, but one outside "
             "1..9999 turns the crop cap to 1.0 and compensation off: an fsc.CalibrationWarning "
             "for that (or any fault fsc.check_calibration finds that the calibration in force "
             "did not have) comes first.")
        .def("update_af", guarded(&Instance::updateAf), py::arg("frame"), py::arg("percent"),
             py::arg("dac"),
             "update_af(frame: int, percent: int, dac: int) -> None\n\n"
             "Feature 2: one lens move in request frame `frame`, starting at `percent` of the "
             "frame time span (readout + exposure), to DAC code `dac`.")
        .def("scale_list", guarded(&Instance::scaleList), py::arg("frame"), py::arg("exposure_us"),
             py::arg("geometry"),
             withArgs("scale_list(frame: int, exposure_us: int, geometry: Geometry) -> "
                      "numpy.ndarray[int32]",
                      "Feature 4: the scales at the 19 boundaries of 18 equal row slices of the "
                      "sensor crop window, top first, in millionths: numpy int32[19].")
                 .c_str())
        .def("slice_scales", guarded(&Instance::sliceScales), py::arg("frame"),
             py::arg("exposure_us"), py::arg("geometry"),
             withArgs("slice_scales(frame: int, exposure_us: int, geometry: Geometry) -> "
                      "numpy.ndarray[float32]",
                      "The 19 boundary scales of scale_list as plain float32 scales, before "
                      "feature 4 turns them into millionths: numpy float32[19]. No feature "
                      "returns them; they come from the instance's provider, whose class the "
                      "library exports (FocalScalingProvider::getImageScale).")
                 .c_str())
        .def("mean_scale", guarded(&Instance::meanScale), py::arg("frame"), py::arg("exposure_us"),
             py::arg("geometry"),
             withArgs("mean_scale(frame: int, exposure_us: int, geometry: Geometry) -> "
                      "numpy.float32",
                      "Feature 5: the frame's mean scale, a plain numpy float32 (1.0 is no "
                      "magnification).")
                 .c_str())
        .def("crop_remain_ratio", guarded(&Instance::cropRemainRatio), py::arg("frame"),
             py::arg("exposure_us"), py::arg("geometry"),
             withArgs("crop_remain_ratio(frame: int, exposure_us: int, geometry: Geometry) -> "
                      "numpy.float32",
                      "Feature 8: the remaining size ratio as the float the interface writes, "
                      "holding millionths (950000.0 is 0.95): numpy float32.")
                 .c_str())
        .def("crop", guarded(&Instance::crop), py::arg("geometry"),
             "crop(geometry: Geometry) -> CropResult\n\nFeature 6: the smallest crop compensation "
             "leaves (the rectangles for a scale of "
             "1.0) for the geometry: an fsc.CropResult, 1/256 pixel.")
        .def("frame_crop", guarded(&Instance::frameCrop), py::arg("frame"), py::arg("exposure_us"),
             py::arg("geometry"),
             withArgs("frame_crop(frame: int, exposure_us: int, geometry: Geometry) -> "
                      "CropResult",
                      "Feature 3, deprecated: the interface writes the rectangles for the "
                      "frame's mean scale and answers FSC_ERR_UNSUPPORTED_FEATURE, so this "
                      "raises fsc.Error with the rectangles in its .crop.")
                 .c_str())
        .def("max_scale", guarded(&Instance::maxScale),
             "max_scale() -> numpy.float32\n\nFeature 7: the maximum scale in force, a plain "
             "numpy float32.")
        .def("version", guarded(&Instance::version),
             "version() -> str\n\nFeature 9: the library's version, \"1.0.3\".")
        .def("__repr__", [](const py::object& self) {
            // Tests constructed() itself instead of calling initialised(), so that printing such
            // an object in a debugger or a notebook gives a text and not a TypeError.
            if (!constructed(self)) {
                return std::string("<fsc.Instance not initialised>");
            }
            // Asks closed() and not live(), which would throw: a closed instance prints as
            // <fsc.Instance closed>.
            return std::string("<fsc.Instance ") +
                   (self.cast<const Instance&>().closed() ? "closed" : "open") + ">";
        });

    // Needs no Instance from the caller, unlike the method of the same name.
    module.def("version", &libraryVersion,
               "version() -> str\n\nThe library's version as feature 9 gives it, "
               "\"MAJOR.MINOR.PATCH\".");
}

}  // namespace fsc_python
