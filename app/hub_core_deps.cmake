# Libraries that hub_core needs beyond the project's own: ICU for the Unicode lower-case mapping
# that orders the product library by name.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(hub_core PUBLIC ICU::uc)
