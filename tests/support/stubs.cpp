// Until the option engine lands: the default option function.
namespace zem {
__attribute__((weak)) void not_assigned() {}
}  // namespace zem
