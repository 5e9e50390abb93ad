#pragma once
// A registration command copies its kernelspec into place file by file, removing the one of that
// name first: cut short (the quit ends it, the application is killed with it) it would leave a
// kernelspec half written or none where a working one was. So it writes into a folder of its own
// beside the user's kernelspecs instead, and the finished kernelspec is moved into place in one step,
// with the bytes Jupyter wrote.

#include <string>

namespace zarvo::kernels {

class KernelspecStaging {
public:
    /// Makes the folder inside the user's Jupyter data directory, on the same file system as the
    /// kernelspecs, and takes away the folders of registrations that no application holds any more. Throws
    /// `KernelsError::failed` "{label} failed: {why}" when it cannot.
    explicit KernelspecStaging(const std::string& label);
    KernelspecStaging(const KernelspecStaging&) = delete;
    KernelspecStaging& operator=(const KernelspecStaging&) = delete;
    /// Removes the folder with whatever is still in it: an unfinished kernelspec, or the one replaced.
    ~KernelspecStaging();

    /// The install prefix to give the registration command: Jupyter writes the kernelspec `name`
    /// to <prefix>/share/jupyter/kernels/<name>. Its name starts with a dot and it holds no
    /// "kernel.json" of its own, so no listing of kernelspecs takes it for one.
    const std::string& prefix() const { return prefix_; }

    /// Moves the kernelspec `name` that the command wrote into the user's kernels directory, taking the
    /// place of one of that name in one step. Throws `KernelsError::failed` "{label} failed: {why}"
    /// when the command wrote none or it cannot be moved.
    void move_into_place(const std::string& name) const;

private:
    std::string label_;
    std::string user_dir_;
    std::string prefix_;
    int held_ = -1;  ///< the folder's lock, held while this lives
};

}  // namespace zarvo::kernels
