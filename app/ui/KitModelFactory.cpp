#include "ui/KitModelFactory.hpp"

namespace vorlen::example {

ModelFactory simulatedGlassesModel(ExampleAppOptions options)
{
    return [options] {
        std::shared_ptr<ExampleApp> app = ExampleApp::createOnSimulatedGlasses(options);
        auto model = app->sharedViewModel();
        return ModelOwner{std::move(model), std::move(app)};
    };
}

} // namespace vorlen::example
